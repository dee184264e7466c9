#include "test_http_server/test_http_server.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/http_client.h"
#include "test_env/deadline.h"

namespace quorbel::test {
namespace {

using namespace std::chrono_literals;

http::Request get(const TestHttpServer& server, std::string_view path) {
  http::Request r;
  r.url = server.url(path);
  r.timeout = test::deadline(10s);
  return r;
}

TEST(TestHttpServer, ScriptedRepliesGoInOrderAndTheLastRepeats) {
  TestHttpServer server;
  ASSERT_TRUE(server.start().ok());
  server.script(
      "GET", "/updates/latest.json",
      {Reply{503, {}, "down", "text/plain"}, Reply{200, {{"X-N", "2"}}, R"({"version":"v1"})"}});
  struct Case {
    long status;
    std::string body;
  };
  const Case expected[] = {
      {503, "down"}, {200, R"({"version":"v1"})"}, {200, R"({"version":"v1"})"}};
  for (const Case& c : expected) {
    auto res = http::send(get(server, "/updates/latest.json"));
    ASSERT_TRUE(res.ok()) << res.error_text();
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
  }
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(TestHttpServer, AStreamedBodyArrivesWholeAndInOrder) {
  TestHttpServer server;
  ASSERT_TRUE(server.start().ok());
  auto byte_at = [](std::uint64_t i) { return static_cast<char>('a' + i % 26); };
  constexpr std::uint64_t kSize = 300'001;  // several pieces, the last one short
  Reply reply;
  reply.streamed = StreamedBody{kSize, [&](std::uint64_t offset, std::size_t max) {
                                  std::string piece(max, '\0');
                                  for (std::size_t i = 0; i < max; ++i)
                                    piece[i] = byte_at(offset + i);
                                  return piece;
                                }};
  server.script("GET", "/big", {reply});
  std::string expected(kSize, '\0');
  for (std::uint64_t i = 0; i < kSize; ++i) expected[i] = byte_at(i);

  auto res = http::send(get(server, "/big"));
  ASSERT_TRUE(res.ok()) << res.error_text();
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(res->body == expected) << "got " << res->body.size() << " bytes";
}

TEST(TestHttpServer, UnknownRoutesAnswer404AndAreRecorded) {
  TestHttpServer server;
  ASSERT_TRUE(server.start().ok());
  server.on("GET", "/known", [](const RecordedRequest&) { return Reply{}; });
  http::Request r = get(server, "/unknown");
  r.method = "POST";
  r.body = http::JsonBody{"{}"};
  auto res = http::send(r);
  ASSERT_TRUE(res.ok()) << res.error_text();
  EXPECT_EQ(res->status, 404);
  ASSERT_TRUE(server.wait_for_requests(1, test::deadline(5s)));
  EXPECT_EQ(server.requests().front().path, "/unknown");
  EXPECT_EQ(server.requests().front().body, "{}");
}

TEST(TestHttpServer, StopCutsADelayedReplyShort) {
  TestHttpServer server;
  ASSERT_TRUE(server.start().ok());
  server.on("GET", "/slow", [](const RecordedRequest&) {
    return Reply{200, {}, "", "text/plain", 60s};
  });
  std::string outcome;
  std::thread client([&] {
    auto res = http::send(get(server, "/slow"));
    outcome = res.ok() ? "answered" : res.error_text();
  });
  ASSERT_TRUE(server.wait_for_requests(1, test::deadline(5s)));
  server.stop();
  client.join();
  // Without the cut the client would have given up waiting first.
  EXPECT_EQ(outcome.find("Timeout was reached"), std::string::npos) << outcome;
}

}  // namespace
}  // namespace quorbel::test
