// The test server on cpp-httplib.
#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "test_http_server/test_http_server.h"

namespace quorbel::test {
namespace {

RecordedRequest describe(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  for (const auto& [k, v] : req.params) r.query.emplace_back(k, v);
  for (const auto& [k, v] : req.headers) {
    // The server library adds these itself; they were not on the wire.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") {
      continue;
    }
    r.headers.emplace_back(k, v);
  }
  return r;
}

// The server library listens with a backlog of five, so a burst of more simultaneous
// connections loses SYNs and stalls a second in TCP retransmission. It does not hand
// out its listening socket; this finds it among the process's descriptors by its
// address and raises the backlog (listen() on a listening socket only updates it).
void raise_backlog(int port) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    struct stat st {};
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        addr.sin_family != AF_INET || ntohs(addr.sin_port) != port ||
        addr.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
      continue;
    }
    int listening = 0;
    socklen_t optlen = sizeof listening;
    if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &optlen) == 0 &&
        listening != 0) {
      ::listen(static_cast<int>(fd), SOMAXCONN);
    }
  }
  closedir(dir);
}

}  // namespace

struct TestHttpServer::Impl {
  std::unique_ptr<httplib::Server> server;
};

namespace {

// A P-256 key and a one-hour certificate for 127.0.0.1 signed by that key itself.
std::unique_ptr<httplib::Server> make_untrusted_tls_server() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) return nullptr;
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return nullptr;
  // The server's TLS context takes its own references to both.
  return std::make_unique<httplib::SSLServer>(cert.get(), key.get());
}

}  // namespace

TestHttpServer::TestHttpServer(Transport transport)
    : transport_(transport), impl_(std::make_unique<Impl>()) {
  if (transport == Transport::UntrustedTls) {
    impl_->server = make_untrusted_tls_server();
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
}

TestHttpServer::~TestHttpServer() { stop(); }

Status TestHttpServer::start() {
  if (port_ != 0) return error("test server already started");
  if (!impl_->server || !impl_->server->is_valid()) return error("test server could not be built");
  auto& server = *impl_->server;
  // Linux hands the listening socket's TCP_NODELAY on to every accepted socket, so
  // small answers are not held back by Nagle's algorithm.
  server.set_tcp_nodelay(true);
  auto write_reply = [](const Reply& reply, httplib::Response& res) {
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (!reply.streamed) {
      res.set_content(reply.body, reply.content_type);
      return;
    }
    auto provider = [piece = reply.streamed->piece](std::size_t offset, std::size_t length,
                                                    httplib::DataSink& sink) {
      constexpr std::size_t kPiece = 64 << 10;
      const std::string bytes = piece(offset, std::min(length, kPiece));
      // False once the client has gone: the library stops asking for more.
      return sink.write(bytes.data(), bytes.size());
    };
    res.set_content_provider(reply.streamed->size, reply.content_type, std::move(provider));
  };
  auto plain = [this, write_reply](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r = describe(req);
    r.body = req.body;
    write_reply(answer(r), res);
  };
  auto reading = [this, write_reply](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
    RecordedRequest r = describe(req);
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& part) {
            r.parts.push_back({part.name, part.filename, part.content_type, {}});
            return true;
          },
          [&](const char* data, std::size_t size) {
            if (!r.parts.empty()) r.parts.back().content.append(data, size);
            return true;
          });
    } else {
      reader([&](const char* data, std::size_t size) {
        r.body.append(data, size);
        return true;
      });
    }
    write_reply(answer(r), res);
  };
  server.Get(".*", plain);
  server.Options(".*", plain);
  server.Post(".*", reading);
  server.Put(".*", reading);
  server.Patch(".*", reading);
  server.Delete(".*", reading);

  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return error("test server could not bind 127.0.0.1");
  port_ = port;
  raise_backlog(port);
  thread_ = std::thread([&server] { server.listen_after_bind(); });
  // The library's stop() does nothing until its accept loop has begun, so a stop right
  // after start would leave the loop running forever. The loop begins at once; this
  // wait is a few scheduler turns at most.
  while (!server.is_running()) std::this_thread::yield();
  return {};
}

void TestHttpServer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) {
    impl_->server->stop();
    thread_.join();
  }
}

}  // namespace quorbel::test
