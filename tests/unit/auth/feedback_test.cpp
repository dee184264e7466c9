/*
 * Sends feedback through cmd_send_feedback and checks the request that leaves and the text the
 * user gets back. A fake feedback backend runs beside the sign-in service. A test that means to
 * get as far as sending first stores a session whose refresh token the service issued, and the
 * command then obtains its access token through the AuthState that client() passes on. Looking at
 * the requests of both servers shows whether a message was refused before sending, and that a
 * failed one was not sent twice.
 */
#include "auth/feedback.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/session_store.h"
#include "auth_fixture.h"
#include "fake_auth/fake_feedback_backend.h"

namespace quorbel::auth {
namespace {

using namespace std::chrono_literals;

class Feedback : public AuthFixture {
 protected:
  // The shared set-up goes first: it starts the sign-in service that the backend was built on and
  // creates the state that client() dereferences.
  void SetUp() override {
    AuthFixture::SetUp();
    ASSERT_TRUE(backend.start().ok());
  }
  BackendClient client(const std::string& base) const { return BackendClient(base, *state); }

  test::FakeFeedbackBackend backend{service};
};

TEST_F(Feedback, SendsTheTrimmedMessageWithSortedKeysAndTheBearerToken) {
  store_session(service.issue_refresh_token("ann@example.com"), "ann@example.com");
  struct Case {
    std::string kind;
    std::string message;
    std::string sent;
  };
  // The expected text has its outer white space removed while the line break inside stays.
  const Case cases[] = {
      {"bug", "hello", "hello"},
      {"", "\n\n line one\nline two \t\n", "line one\nline two"},
      {"praise", "\u00E9\u00E9\u00E9", "\u00E9\u00E9\u00E9"},       // 6 bytes, 3 characters
      {"idea", "\u4F60\u597D", "\u4F60\u597D"},                     // 6 bytes, 2 characters
      {"other", std::string(20000, 'w'), std::string(20000, 'w')},  // no upper limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    auto sent = cmd_send_feedback(client(backend.base_url()), c.kind, c.message);
    ASSERT_TRUE(sent.ok()) << sent.error_text();
    // The backend keeps the requests of earlier cases, so the last one belongs to this case.
    const test::RecordedRequest r = backend.requests().back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/feedback");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // Read after the send, so this is the token the command left in the cache, and the header must
    // carry the same one.
    const auto token = state->cache().get();
    ASSERT_TRUE(token);
    EXPECT_EQ(r.header("Authorization"), "Bearer " + token->access_token);
    // nlohmann's default object keeps its keys sorted, so dump() gives the exact bytes to expect.
    EXPECT_EQ(r.body, nlohmann::json::object({{"app_version", "0.1.93"},
                                              {"kind", c.kind},
                                              {"message", c.sent},
                                              {"platform", "windows"}})
                          .dump());
    EXPECT_TRUE(r.body.starts_with(R"({"app_version":"0.1.93","kind":)"));
  }
}

TEST_F(Feedback, ShortMessagesAndMissingSessionsSendNothing) {
  struct Case {
    std::string message;
    std::string text;
  };
  // The minimum counts bytes after trimming. Two accented letters are 4 bytes and are refused,
  // while the two Chinese characters in the test above are 6 and pass. "hello" has 5, gets past
  // this check and fails only for want of a session, so length is checked first.
  const Case cases[] = {
      {"  hi  ", "Please write a little more so we can act on it."},
      {"", "Please write a little more so we can act on it."},
      {" \u00E9\u00E9 ", "Please write a little more so we can act on it."},  // 4 bytes
      {"hello", "Sign in first so we can reply."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto sent = cmd_send_feedback(client(backend.base_url()), "bug", c.message);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error_text(), c.text);
  }
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_TRUE(service.requests().empty());

  // Another failure to get a token gives the sign-in error's own text.
  fake.credentials.fail_reads("Platform secure storage failure: locked");
  EXPECT_EQ(cmd_send_feedback(client(backend.base_url()), "bug", "hello").error_text(),
            "keyring error: Platform secure storage failure: locked");
}

TEST_F(Feedback, AnswersMapToTheirTextsWithoutARetry) {
  store_session(service.issue_refresh_token("ann@example.com"), "ann@example.com");
  auto status_reply = [](int status) {
    test::Reply r;
    r.status = status;
    return r;
  };
  struct Case {
    int status;
    std::optional<std::string> text;  // none: success
  };
  const Case cases[] = {
      {200, std::nullopt},
      {201, std::nullopt},
      {204, std::nullopt},
      {429, "That's a lot of feedback for one day — try again tomorrow."},
      {401, "Couldn't send feedback (HTTP 401)."},
      {500, "Couldn't send feedback (HTTP 500)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Counted before each send, so that the check at the end of the loop proves exactly one
    // request per case, failures included.
    const std::size_t before = backend.requests().size();
    backend.script({status_reply(c.status)});
    auto sent = cmd_send_feedback(client(backend.base_url()), "bug", "hello there");
    EXPECT_EQ(sent.ok(), !c.text.has_value());
    if (c.text) {
      EXPECT_EQ(sent.error_text(), *c.text);
    }
    EXPECT_EQ(backend.requests().size(), before + 1);
  }
  // All six sends share the access token of the first refresh.
  EXPECT_EQ(service.token_requests("refresh_token").size(), 1u);  // no refresh after the 401
}

TEST_F(Feedback, UnreachableBackendGivesTheConnectionText) {
  store_session(service.issue_refresh_token("ann@example.com"), "ann@example.com");
  // The empty address cannot form a request and the other one is expected to refuse the
  // connection; the user sees the same text for both.
  for (const std::string base : {"", "http://127.0.0.1:1"}) {
    SCOPED_TRACE(base);
    auto sent = cmd_send_feedback(client(base), "bug", "hello there");
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error_text(), "Couldn't reach Quorbel — check your connection.");
  }
}

}  // namespace
}  // namespace quorbel::auth
