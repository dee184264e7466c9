// The client's certificate check, against the test server's TLS transport, which only
// the Linux build has (no TLS library of the Windows build can serve).
#include <gtest/gtest.h>

#include "support/http_client.h"
#include "test_env/deadline.h"
#include "test_http_server/test_http_server.h"

namespace quorbel::http {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::TestHttpServer;
using namespace std::chrono_literals;

TEST(HttpClientTransport, RejectsAServerWhoseCertificateNobodyVouchesFor) {
  TestHttpServer server(test::Transport::UntrustedTls);
  ASSERT_TRUE(server.start().ok());
  server.on("GET", "/updates/latest.json", [](const RecordedRequest&) { return Reply{}; });
  Request r;
  r.url = server.url("/updates/latest.json");
  r.timeout = test::deadline(5s);
  auto res = send(r);
  ASSERT_FALSE(res.ok());
  EXPECT_NE(res.error_text().find("certificate"), std::string::npos) << res.error_text();
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace quorbel::http
