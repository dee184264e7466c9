// A stand-in for the program's backend on 127.0.0.1 (an OS-chosen port), for the
// dictation endpoints:
//  - POST /v1/transcribe reads the multipart body in order and refuses with 400 any form
//    whose parts are not "model", "response_format", "temperature", "file", then
//    optionally "language" and "prompt", with the fixed values, or whose "audio/wav" file
//    is not a well-formed 16 kHz mono 16-bit WAV; otherwise it answers {"text": ...} with
//    the transcript set by the test.
//  - POST /v1/polish answers a chat completion whose content is the user message's
//    transcript without its tags (a model that changes nothing).
// A test can script the next answers of either endpoint (the form check still comes
// first). Every other POST route (/v1/coach, /v1/summarize, /v1/notes, /v1/diarize, ...)
// answers what the test scripts or sets for it, after the same bearer check. With a sign-in service
// given, a bearer token that the service did not hand out gets 401.
//
// Threads: thread-safe; answers run on the server's threads.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_auth/fake_auth_service.h"
#include "support/result.h"
#include "test_http_server/test_http_server.h"

namespace quorbel::test {

class FakeBackend {
 public:
  // `auth`, when given, must outlive this backend.
  explicit FakeBackend(const FakeAuthService* auth = nullptr);
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  Status start();
  // "http://127.0.0.1:<port>": the backend's base address.
  std::string base_url() const;

  // The transcript of every accepted upload that no script answers; "" at first.
  void set_transcript(std::string text);
  // The next answers, used once each and in order.
  void script_transcribe(std::vector<Reply> replies);
  void script_polish(std::vector<Reply> replies);

  // Answers of POST `path` for a route without a rule of its own: the scripted replies
  // first, used once each and in order; then, past the bearer check, the reply set with
  // `set_route_reply`, else 404.
  void script_route(const std::string& path, std::vector<Reply> replies);
  void set_route_reply(const std::string& path, Reply reply);
  // From now on POST `path` answers `status` (past the bearer check) with a text that
  // repeats every secret the backend knows of: the request's Authorization header, its
  // token on its own, and the newest refresh token of the sign-in service, the last two in
  // each of echoed_forms (URL-encoded, base64).
  void echo_secrets(const std::string& path, int status);
  // The requests to `path`, in arrival order.
  std::vector<RecordedRequest> requests_to(std::string_view path) const;

  // 200 {"text": text}.
  static Reply transcript_reply(std::string_view text);
  // 200 {"choices":[{"message":{"role":"assistant","content": content}}]}.
  static Reply chat_reply(std::string_view content);

  // One request to /v1/transcribe as the backend read it.
  struct Upload {
    std::vector<std::string> part_names;        // in the order received
    std::map<std::string, std::string> fields;  // the plain fields by name
    std::string file_name;
    std::string file_type;
    std::string file;                        // the file's bytes
    std::optional<std::size_t> wav_samples;  // a well-formed WAV's sample count
    std::optional<std::string> duration_header;
    std::optional<std::string> authorization;
    std::string refusal;  // why it got 400; empty when accepted
  };
  std::vector<Upload> uploads() const;
  // The requests to /v1/polish, and every request, in arrival order.
  std::vector<RecordedRequest> polish_requests() const;
  std::vector<RecordedRequest> requests() const;
  // How many requests arrived, without copying them.
  std::size_t request_count() const;

  // The samples of a well-formed 16 kHz mono 16-bit WAV, or why it is not one.
  static Result<std::size_t> check_wav(std::string_view bytes);

 private:
  Reply transcribe(const RecordedRequest& request);
  Reply polish(const RecordedRequest& request);
  std::optional<Reply> authorise(const RecordedRequest& request) const;
  void add_route(const std::string& path);  // requires mu_ held
  Reply route(const std::string& path, const RecordedRequest& request);

  const FakeAuthService* auth_;
  TestHttpServer server_;
  mutable std::mutex mu_;
  std::string transcript_;               // guarded by mu_
  std::deque<Reply> transcribe_script_;  // guarded by mu_
  std::deque<Reply> polish_script_;      // guarded by mu_
  std::vector<Upload> uploads_;          // guarded by mu_
  struct Route {
    std::deque<Reply> script;
    std::optional<Reply> fallback;
    std::optional<int> echo;  // the status of an echo_secrets answer
  };
  std::map<std::string, Route> routes_;  // guarded by mu_
};

}  // namespace quorbel::test
