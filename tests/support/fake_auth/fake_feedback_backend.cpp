/*
 * Serves one feedback route that hands out queued replies first, once each and in order, and
 * otherwise asks the sign-in service about the bearer token. A queued reply is given without
 * looking at the token. The lock covers the queue alone and is released before auth_ is asked,
 * which takes its own lock.
 */
#include "fake_auth/fake_feedback_backend.h"

namespace quorbel::test {

FakeFeedbackBackend::FakeFeedbackBackend(const FakeAuthService& auth) : auth_(auth) {
  server_.on("POST", "/v1/feedback", [this](const RecordedRequest& request) {
    {
      std::lock_guard lock(mu_);
      if (!script_.empty()) {
        Reply r = std::move(script_.front());
        script_.pop_front();
        return r;
      }
    }
    const std::optional<std::string> bearer = request.header("Authorization");
    const std::string prefix = "Bearer ";
    Reply reply;
    reply.body = "";
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    if (!bearer || bearer->rfind(prefix, 0) != 0 ||
        !auth_.is_live_access_token(bearer->substr(prefix.size()))) {
      reply.status = 401;
      reply.body = R"({"error":"unauthorized"})";
      return reply;
    }
    reply.status = 204;
    return reply;
  });
}

FakeFeedbackBackend::~FakeFeedbackBackend() { server_.stop(); }

Status FakeFeedbackBackend::start() { return server_.start(); }

std::string FakeFeedbackBackend::base_url() const { return server_.url(); }

void FakeFeedbackBackend::script(std::vector<Reply> replies) {
  std::lock_guard lock(mu_);
  for (Reply& r : replies) script_.push_back(std::move(r));
}

std::vector<RecordedRequest> FakeFeedbackBackend::requests() const { return server_.requests(); }

}  // namespace quorbel::test
