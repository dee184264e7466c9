// The one call path to the backend, against a server on loopback: what it sends, which
// answers succeed, how each failure is classed and worded.
#include "auth/backend_client.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "auth/auth_state.h"
#include "fake_platform/fake_clock.h"
#include "fake_platform/fake_credential_store.h"
#include "records/chat_records.h"
#include "support/secret_scrubber.h"
#include "test_http_server/test_http_server.h"

namespace quorbel::auth {
namespace {

using Kind = BackendFailure::Kind;

// Each test builds its own client, because the base address and the token are what vary. AuthState
// is constructed from the store and the clock, so those two members have to stay declared before
// it.
class BackendClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start().ok()); }

  // The path carries a query on purpose: the server records path and query apart, so a test can
  // see that both arrive. The token is a view, so the string behind it must live at least until
  // this returns.
  BackendCall call(std::string_view token = "tok-1") const {
    return {.api = "thing API",
            .path = "/v1/thing?x=1",
            .token = token,
            .body = http::JsonBody{R"({"a":1})"},
            .timeout = std::chrono::seconds(10),
            .headers = {{"x-extra", "yes"}}};
  }

  platform::FakeCredentialStore credentials;
  platform::FakeClock clock;
  AuthState tokens{credentials, clock};
  test::TestHttpServer server;
};

TEST_F(BackendClientTest, PostsTheBodyWithTheBearerTokenToThePathAfterTheBase) {
  // Scripted by the bare path; the query "?x=1" plays no part in finding the reply.
  server.script("POST", "/v1/thing", {test::status_reply(200, "{}")});
  const BackendClient client(server.url(), tokens);
  ASSERT_TRUE(client.post(call()).ok());
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/v1/thing");
  EXPECT_EQ(sent[0].query, (test::HeaderList{{"x", "1"}}));
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(sent[0].header("x-extra"), "yes");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].body, R"({"a":1})");
  EXPECT_EQ(client.url("/updates/latest.json"), server.url("/updates/latest.json"));
}

// 299 and 300 sit on either side of the upper edge of success. A 300 is a failure like the rest,
// and the failure keeps the status, the body and the full address with its query.
TEST_F(BackendClientTest, OnlyA2xxStatusSucceeds) {
  const BackendClient client(server.url(), tokens);
  for (const int status : {200, 204, 299, 300, 401, 429, 503}) {
    SCOPED_TRACE(status);
    server.script("POST", "/v1/thing", {test::status_reply(status, "said")});
    auto answer = client.post(call());
    const bool success = status >= 200 && status <= 299;
    ASSERT_EQ(answer.ok(), success);
    // A successful answer has no error to look into, so the checks below are for failures only.
    if (success) continue;
    EXPECT_EQ(answer.error().kind, Kind::Status);
    EXPECT_EQ(answer.error().answer.status, status);
    EXPECT_EQ(answer.error().answer.body, "said");
    EXPECT_EQ(answer.error().url, server.url("/v1/thing?x=1"));
  }
}

TEST_F(BackendClientTest, AnAddressOrTokenThatMakesNoRequestSendsNothing) {
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string base;
    std::string token;
  };
  // Four addresses that cannot be used, then three tokens that cannot stand in a header: one with
  // a space, one with a non-ASCII letter, one with a line break.
  const Case cases[] = {
      {"", "t"},
      {"127.0.0.1:" + port, "t"},  // the transport would guess a scheme and send
      {"ftp://127.0.0.1:" + port, "t"},
      {"http://127.0.0.1:port", "t"},
      {server.url(), "a b"},
      {server.url(), "t\xC3\xA9"},
      {server.url(), "a\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base + " / " + c.token);
    const BackendClient client(c.base, tokens);
    auto answer = client.post(call(c.token));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind, Kind::Unformed);
    EXPECT_EQ(answer.error().text, kUnformedRequestText);
    EXPECT_EQ(outermost_text(answer.error()), "builder error");
  }
  // Counted once after the loop. The server is up and most of the bad addresses name its port, so
  // a request that slipped out would show here.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(BackendClientTest, NoAnswerIsASendingFailureWithTheTransportsText) {
  // Taken while the server still runs, then the server is stopped so that nothing answers at that
  // address.
  const std::string base = server.url();
  server.stop();
  const BackendClient client(base, tokens);
  auto answer = client.post(call());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind, Kind::Sending);
  EXPECT_FALSE(answer.error().text.empty());
  EXPECT_EQ(outermost_text(answer.error()),
            "error sending request for url (" + base + "/v1/thing?x=1)");
}

TEST_F(BackendClientTest, A2xxAnswerIsDecodedOrItsDecodersTextIsTheFailure) {
  const BackendClient client(server.url(), tokens);
  // The replies are used up in order: the first call gets a complete choice, the second a choice
  // without its "message".
  server.script("POST", "/v1/thing",
                {test::status_reply(200, R"({"choices":[{"message":{"content":"hi"}}]})"),
                 test::status_reply(200, R"({"choices":[{}]})")});
  auto read = client.post_for<records::notes::ChatResponse>(call());
  ASSERT_TRUE(read.ok()) << read.error().text;
  EXPECT_EQ(read->choices.at(0).message.content, "hi");

  auto unread = client.post_for<records::notes::ChatResponse>(call());
  ASSERT_FALSE(unread.ok());
  // The status was 200, so the failure comes from reading the body, and its text has to name the
  // absent field.
  EXPECT_EQ(unread.error().kind, Kind::Decoding);
  EXPECT_NE(unread.error().text.find("message"), std::string::npos) << unread.error().text;
  EXPECT_EQ(outermost_text(unread.error()), "error decoding response body");
}

TEST(BackendStatusText, QuotesTheBodyScrubbedAndCutAsTheCallSays) {
  // Registers the value with the scrubber for the length of this test, which is why the 401 case
  // that quotes it expects "[redacted]". The bearer token in the next case is not registered and
  // is recognised by its form.
  secrets::ScopedSecret secret("s3cr3t-token-value");
  struct Case {
    long status;
    std::string body;
    BodyQuote quote;
    std::string text;
  };
  // Without options the body is quoted whole, outer spaces included, and an invalid byte becomes
  // the three-byte replacement character. With options it is trimmed first and then cut by
  // characters, not bytes: max_chars = 2 keeps two accented letters, which are four bytes.
  const Case cases[] = {
      {429, "slow down", {}, "thing API 429 Too Many Requests: slow down"},
      {599, "", {}, "thing API 599 <unknown status code>: "},
      {500,
       "  whole, untrimmed \n",
       {},
       "thing API 500 Internal Server Error:   whole, untrimmed \n"},
      {401, "you sent s3cr3t-token-value", {}, "thing API 401 Unauthorized: you sent [redacted]"},
      {401,
       "Authorization: Bearer abc.def",
       {},
       "thing API 401 Unauthorized: Authorization: Bearer [redacted]"},
      {502, "bad \xFF byte", {}, "thing API 502 Bad Gateway: bad \xEF\xBF\xBD byte"},
      {503,
       "  \xC3\xA9\xC3\xA9\xC3\xA9tail  ",
       {.trimmed = true, .max_chars = 2},
       "thing API 503 Service Unavailable: \xC3\xA9\xC3\xA9"},
      {503,
       " short ",
       {.trimmed = true, .max_chars = 300},
       "thing API 503 Service Unavailable: short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(backend_status_text("thing API", c.status, c.body, c.quote), c.text);
  }
}

}  // namespace
}  // namespace quorbel::auth
