// The test server on Winsock: one thread per connection, one request per connection
// (each answer says "Connection: close"), bodies by Content-Length, as the program's
// client sends them.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "support/percent_encoding.h"
#include "support/text.h"
#include "test_http_server/test_http_server.h"

namespace quorbel::test {

// The listener is set before the accept thread starts and needs no lock. This mutex and the
// server's mutex_ are never held together, so the two have no order to keep.
struct TestHttpServer::Impl {
  SOCKET listener = INVALID_SOCKET;
  std::mutex mutex;
  std::vector<std::thread> workers;  // guarded by mutex
  std::vector<SOCKET> connections;   // open ones; guarded by mutex
};

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool send_all(SOCKET s, std::string_view bytes) {
  while (!bytes.empty()) {
    // One send is capped at 1 MiB, which keeps the length within the int that Winsock takes; a
    // send may also accept less than it was given, hence the loop.
    const int n =
        ::send(s, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The value of `name`="..." (or unquoted) in a header value such as Content-Disposition.
std::string parameter(std::string_view value, std::string_view name) {
  const std::string key = std::string(name) + "=";
  for (std::size_t at = value.find(key); at != std::string_view::npos;
       at = value.find(key, at + 1)) {
    // A match counts only where a parameter begins. Looking for name= in form-data; filename="a";
    // name="b" first hits the tail of filename=, after an 'e', and moves on to the real one.
    if (at > 0 && value[at - 1] != ' ' && value[at - 1] != ';') continue;
    std::string_view rest = value.substr(at + key.size());
    if (!rest.empty() && rest.front() == '"') {
      rest.remove_prefix(1);
      return std::string(rest.substr(0, rest.find('"')));
    }
    return std::string(text::trim_blanks(rest.substr(0, rest.find(';'))));
  }
  return {};
}

void read_parts(std::string_view body, std::string_view boundary, RecordedRequest& r) {
  const std::string dash = "--" + std::string(boundary);
  std::size_t at = body.find(dash);
  // At the top of each turn `at` stands on the dashes of a boundary. The closing boundary, marked
  // by two more dashes, ends the walk; a part with no boundary after it is not recorded.
  while (at != std::string_view::npos) {
    at += dash.size();
    if (body.substr(at, 2) == "--") return;
    at += 2;  // the line end after the boundary
    const std::size_t head_end = body.find("\r\n\r\n", at);
    if (head_end == std::string_view::npos) return;
    // The line end before a boundary belongs to the boundary and not to the content, so it is part
    // of what is searched for. An empty part matches right at head_end + 4 and gets a content of
    // length 0.
    const std::size_t next = body.find("\r\n" + dash, head_end + 4);
    if (next == std::string_view::npos) return;
    RecordedPart part;
    std::string_view head = body.substr(at, head_end - at);
    while (!head.empty()) {
      const std::size_t end = head.find("\r\n");
      const std::string_view line = head.substr(0, end);
      head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string name = lower(line.substr(0, colon));
      const std::string_view value = text::trim_blanks(line.substr(colon + 1));
      if (name == "content-disposition") {
        part.name = parameter(value, "name");
        part.filename = parameter(value, "filename");
      } else if (name == "content-type") {
        part.content_type = std::string(value);
      }
    }
    part.content = std::string(body.substr(head_end + 4, next - head_end - 4));
    r.parts.push_back(std::move(part));
    // Skips only the line end, so that `at` is on the dashes again.
    at = next + 2;
  }
}

// Reads one request; false when the connection ended before it was whole.
bool read_request(SOCKET s, RecordedRequest& r) {
  std::string bytes;
  char buffer[64 * 1024];
  std::size_t head_end = std::string::npos;
  // The whole buffer is searched again after each read, so a blank line split between two reads is
  // still found. Body bytes that came along with the head stay in `bytes` for later.
  while ((head_end = bytes.find("\r\n\r\n")) == std::string::npos) {
    const int n = ::recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  std::string_view head(bytes.data(), head_end);
  const std::size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 2);
  const std::size_t space = request_line.find(' ');
  r.method = std::string(request_line.substr(0, space));
  std::string_view target = request_line.substr(space + 1);
  target = target.substr(0, target.find(' '));
  const std::size_t question = target.find('?');
  // The target is split before it is decoded, so an encoded ? or & stays inside its name or value
  // and does not act as a separator.
  r.path = net::percent_decode(target.substr(0, question));
  if (question != std::string_view::npos) {
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
      const std::string_view pair = query.substr(0, query.find('&'));
      // The last pair has no & after it, so the step is limited to what is left: a=1&b=2 removes 4
      // characters, then 3 and not 4.
      query.remove_prefix(std::min(query.size(), pair.size() + 1));
      const std::size_t eq = pair.find('=');
      r.query.emplace_back(net::percent_decode(pair.substr(0, eq), net::PlusSign::Blank),
                           eq == std::string_view::npos
                               ? std::string()
                               : net::percent_decode(pair.substr(eq + 1), net::PlusSign::Blank));
    }
  }
  // Stays 0 without a Content-Length header, and then no body is read.
  std::uint64_t length = 0;
  std::string content_type;
  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    std::string value(text::trim_blanks(line.substr(colon + 1)));
    if (lower(name) == "content-length") length = std::stoull(value);
    if (lower(name) == "content-type") content_type = value;
    r.headers.emplace_back(std::move(name), std::move(value));
  }
  // The body starts with what arrived behind the head; only the rest is read from the socket. With
  // a length of 5 and 3 bytes already here, the loop waits for 2 more.
  std::string body = bytes.substr(head_end + 4);
  while (body.size() < length) {
    const int n = ::recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  // Drops whatever came after the announced length.
  body.resize(static_cast<std::size_t>(length));
  // The media type is compared in lower case, but the boundary is taken from the header as sent,
  // because boundaries are case-sensitive.
  if (lower(content_type).rfind("multipart/form-data", 0) == 0) {
    read_parts(body, parameter(content_type, "boundary"), r);
  } else {
    r.body = std::move(body);
  }
  return true;
}

void write_reply(SOCKET s, const Reply& reply) {
  // The length goes out ahead of the body, so a streamed body must know its full size before its
  // first piece is made.
  const std::uint64_t size = reply.streamed ? reply.streamed->size : reply.body.size();
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Reply\r\n";
  for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
  head += "Content-Type: " + reply.content_type + "\r\nContent-Length: " + std::to_string(size) +
          "\r\nConnection: close\r\n\r\n";
  if (!send_all(s, head)) return;
  if (!reply.streamed) {
    send_all(s, reply.body);
    return;
  }
  constexpr std::size_t kPiece = 64 << 10;
  for (std::uint64_t offset = 0; offset < size;) {
    const std::string piece = reply.streamed->piece(
        offset, static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - offset)));
    // An empty piece would leave the offset where it is and loop forever, so it ends the answer,
    // as a lost connection does. Otherwise 100000 bytes go out as, say, 65536 and then 34464.
    if (piece.empty() || !send_all(s, piece)) return;
    offset += piece.size();
  }
}

}  // namespace

TestHttpServer::TestHttpServer(Transport transport)
    : transport_(transport), impl_(std::make_unique<Impl>()) {}

TestHttpServer::~TestHttpServer() { stop(); }

Status TestHttpServer::start() {
  if (port_ != 0) return error("test server already started");
  // No TLS library has a Windows build here.
  if (transport_ != Transport::Plain) return error("test server could not be built");
  WSADATA data{};
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return error("test server could not start Winsock");
  // Not inheritable, so a child process started by a test cannot keep the listening socket open
  // after stop() has closed it.
  const SOCKET listener =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (listener == INVALID_SOCKET) return error("test server could not bind 127.0.0.1");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  // The port in `addr` is 0, which asks the system for a free one; getsockname then writes the
  // chosen port back into `addr`.
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, SOMAXCONN) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::closesocket(listener);
    return error("test server could not bind 127.0.0.1");
  }
  impl_->listener = listener;
  port_ = ::ntohs(addr.sin_port);
  thread_ = std::thread([this, listener] {
    for (;;) {
      const SOCKET conn = ::accept(listener, nullptr, nullptr);
      if (conn == INVALID_SOCKET) {
        // stop() sets stopping_ before it closes the listener, so the failure this causes finds
        // the flag set and ends the thread. Any other failure goes back to accepting.
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        continue;
      }
      // Held over both additions, so stop() sees a connection together with its worker, and a
      // quick worker cannot look for its socket before it is listed.
      std::lock_guard lock(impl_->mutex);
      impl_->connections.push_back(conn);
      impl_->workers.emplace_back([this, conn] {
        RecordedRequest request;
        // A connection that ends before its request is whole is neither recorded nor answered.
        if (read_request(conn, request)) write_reply(conn, answer(request));
        ::shutdown(conn, SD_SEND);
        // The socket leaves the list and is closed under one lock: once closed, its value may be
        // given to another socket, which stop() would then shut down by mistake.
        std::lock_guard lock(impl_->mutex);
        std::erase(impl_->connections, conn);
        ::closesocket(conn);
      });
    }
  });
  return {};
}

void TestHttpServer::stop() {
  {
    // The flag comes first: it releases answers held back by a delay or a future, whose workers
    // are joined below, and tells the accept thread that its failure is meant.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // True for a server that never started and for a second call, so the destructor may follow an
  // explicit stop.
  if (!thread_.joinable()) return;
  // Closing the listener ends the accept; ending the open connections ends their reads.
  ::closesocket(impl_->listener);
  // Joined before the workers are gathered, so no connection or worker can be added after that.
  thread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(impl_->mutex);
    for (SOCKET conn : impl_->connections) ::shutdown(conn, SD_BOTH);
    // Taken out of the shared list so that the joins run without the mutex. Each worker locks it
    // to remove its socket, and joining while holding it would deadlock.
    workers.swap(impl_->workers);
  }
  for (std::thread& worker : workers) worker.join();
}

}  // namespace quorbel::test
