// An in-process HTTP server for tests that stands in for the backend and other outside
// services. It listens on 127.0.0.1 on a port the OS picks, answers each request from
// a handler registered for its method and path (or from a script of answers), and
// records every request it receives: method, path, query, headers, body, and the parts
// of a multipart body in the order they arrived.
//
// Thread-safe: handlers run on the server's own threads; registering, reading the
// record and waiting may happen from any thread. Handlers must not call back into the
// server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/result.h"

namespace quorbel::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedPart {
  std::string name;
  std::string filename;      // empty for a plain field
  std::string content_type;  // empty when the part had none
  std::string content;
};

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  HeaderList query;    // decoded query parameters
  HeaderList headers;  // names as sent; grouped by name, not in wire order
  std::string body;    // empty for a multipart body, whose content is in `parts`
  std::vector<RecordedPart> parts;

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

// A body made while it is sent, for answers too large to hold in memory: `size` bytes in
// all, `piece` giving the bytes from `offset` on, at least one and at most `max`.
struct StreamedBody {
  std::uint64_t size = 0;
  std::function<std::string(std::uint64_t offset, std::size_t max)> piece;
};

struct Reply {
  int status = 200;
  HeaderList headers;
  std::string body;
  std::string content_type = "application/json";
  // Time the server waits before it answers, for time-out tests. Stopping the server
  // cuts the wait short.
  std::chrono::milliseconds delay{0};
  // When valid, the answer waits until it is ready: a test acts while the request runs,
  // then lets it go on. Stopping the server cuts the wait short.
  std::shared_future<void> held_until;
  // When set, sent in place of `body`.
  std::optional<StreamedBody> streamed;
};

// An answer of that status and body, as JSON.
inline Reply status_reply(int status, std::string body = "", HeaderList headers = {}) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

using Handler = std::function<Reply(const RecordedRequest&)>;

// How the server speaks: plain HTTP, or TLS with a freshly made self-signed
// certificate that no client trusts (for proving that clients check certificates).
enum class Transport { Plain, UntrustedTls };

class TestHttpServer {
 public:
  explicit TestHttpServer(Transport transport = Transport::Plain);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // Answers requests of `method` for exactly `path` (query not included). A later
  // registration for the same pair replaces the earlier one. Requests without a handler
  // get 404 and are recorded too.
  void on(std::string method, std::string path, Handler handler);
  // Answers with `replies` in order; once they are used up, the last one repeats.
  void script(std::string method, std::string path, std::vector<Reply> replies);

  // Binds 127.0.0.1 on an OS-chosen port and starts serving.
  Status start();
  // Stops serving and waits for the server threads; safe to call twice.
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https for TLS) followed by `path`.
  std::string url(std::string_view path = "") const;

  std::vector<RecordedRequest> requests() const;
  // How many requests were recorded, without copying them.
  std::size_t request_count() const;
  // Waits until at least `count` requests were recorded or `limit` has passed; true when
  // they were.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  struct Impl;
  Reply answer(const RecordedRequest& request);
  void record(const RecordedRequest& request);

  Transport transport_;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, Handler> handlers_;  // guarded by mutex_
  std::vector<RecordedRequest> requests_;                            // guarded by mutex_
  bool stopping_ = false;                                            // guarded by mutex_
};

}  // namespace quorbel::test
