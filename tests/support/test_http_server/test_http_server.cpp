/*
 * Keeps the handlers and the record of requests, whichever transport carries the bytes. A
 * transport passes each request it has read to answer(), which records it, runs the handler for
 * its method and path, and returns the reply once its delay and its future allow. mutex_ guards
 * the shared state; changed_ is notified for each new request and by a stop, so one condition
 * variable serves both tests waiting for requests and answers held back.
 */
#include "test_http_server/test_http_server.h"

#include <algorithm>

namespace quorbel::test {
namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (ascii_iequal(k, name)) return v;
  }
  return std::nullopt;
}

void TestHttpServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[{std::move(method), std::move(path)}] = std::move(handler);
}

void TestHttpServer::script(std::string method, std::string path, std::vector<Reply> replies) {
  // Copies of a std::function copy its lambda, and answer() runs a copy, so the position has to
  // sit behind a shared pointer for every call to advance the same one. Two replies are given as
  // index 0, 1, 1, 1.
  auto state = std::make_shared<std::pair<std::mutex, std::vector<Reply>>>();
  state->second = std::move(replies);
  auto next = std::make_shared<std::size_t>(0);
  on(std::move(method), std::move(path), [state, next](const RecordedRequest&) {
    std::lock_guard lock(state->first);
    if (state->second.empty()) return Reply{500, {}, "empty script", "text/plain"};
    const std::size_t i = std::min(*next, state->second.size() - 1);
    ++*next;
    return state->second[i];
  });
}

void TestHttpServer::record(const RecordedRequest& request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  changed_.notify_all();
}

Reply TestHttpServer::answer(const RecordedRequest& request) {
  record(request);
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find({request.method, request.path});
    // Copied out so that the handler runs without mutex_: a slow one does not hold up other
    // requests, and on() may replace it meanwhile.
    if (it != handlers_.end()) handler = it->second;
  }
  Reply reply = handler ? handler(request) : Reply{404, {}, "no handler", "text/plain"};
  if (reply.delay.count() > 0) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, reply.delay, [this] { return stopping_; });
  }
  if (reply.held_until.valid()) {
    std::unique_lock lock(mutex_);
    while (!stopping_ &&
           reply.held_until.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      // Nothing notifies changed_ when the future becomes ready, so it is polled every 5 ms, with
      // mutex_ released during each wait.
      changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
  }
  return reply;
}

std::string TestHttpServer::url(std::string_view path) const {
  const char* scheme = transport_ == Transport::UntrustedTls ? "https" : "http";
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t TestHttpServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool TestHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

}  // namespace quorbel::test
