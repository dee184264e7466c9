// A stand-in for the backend's feedback endpoint on 127.0.0.1 (an OS-chosen port):
// POST /v1/feedback answers 204 when the bearer token is a live access token of the fake
// sign-in service and 401 otherwise, unless a test scripted the next answers.
//
// Threads: thread-safe; answers run on the server's threads.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "fake_auth/fake_auth_service.h"
#include "support/result.h"
#include "test_http_server/test_http_server.h"

namespace quorbel::test {

class FakeFeedbackBackend {
 public:
  // `auth` must outlive this backend.
  explicit FakeFeedbackBackend(const FakeAuthService& auth);
  ~FakeFeedbackBackend();

  Status start();
  // "http://127.0.0.1:<port>": the backend's base address.
  std::string base_url() const;
  void script(std::vector<Reply> replies);
  std::vector<RecordedRequest> requests() const;

 private:
  const FakeAuthService& auth_;
  TestHttpServer server_;
  mutable std::mutex mu_;
  std::deque<Reply> script_;  // guarded by mu_
};

}  // namespace quorbel::test
