#include "bridge/http_request.h"

#include <gtest/gtest.h>

#include "bridge/http_response.h"

namespace quorbel::bridge {
namespace {

TEST(RequestLine, SplitsAtRunsOfWhiteSpace) {
  struct Case {
    const char* line;
    const char* method;
    const char* target;
  };
  const Case cases[] = {
      {"GET /status HTTP/1.1\r\n", "GET", "/status"},
      {"  POST \t /captions?x=1   HTTP/1.1", "POST", "/captions?x=1"},
      {"OPTIONS\r\n", "OPTIONS", ""},
      {"", "", ""},
      {"GET\xC2\xA0/status", "GET", "/status"},  // no-break space is white space too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RequestHead head;
    read_request_line(c.line, head);
    EXPECT_EQ(head.method, c.method);
    EXPECT_EQ(head.target, c.target);
  }
}

TEST(HeaderLine, ReadsLengthOriginAndHostAndIgnoresTheRest) {
  struct Case {
    const char* line;
    std::uint64_t length;
    std::optional<std::string> origin;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"Content-Length: 42\r\n", 42, {}, {}},
      {"CONTENT-LENGTH:+7", 7, {}, {}},
      {"content-length:   18446744073709551615  ", 18446744073709551615ull, {}, {}},
      {"Content-Length: 18446744073709551616", 0, {}, {}},  // too large for 64 bits
      {"Content-Length: abc", 0, {}, {}},
      {"Content-Length: -1", 0, {}, {}},
      {"Content-Length: 1 2", 0, {}, {}},
      {"Content-Length: +", 0, {}, {}},
      {"Content-Length : 5", 9, {}, {}},  // not the header: the earlier value stays
      {"Origin:  https://Meet.Google.com \r\n", 9, "https://Meet.Google.com", {}},
      {"HOST: 127.0.0.1:43917", 9, {}, "127.0.0.1:43917"},
      {"X-Content-Length: 3", 9, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RequestHead head;
    head.content_length = 9;
    EXPECT_TRUE(read_header_line(c.line, head));
    EXPECT_EQ(head.content_length, c.length);
    EXPECT_EQ(head.origin, c.origin);
    EXPECT_EQ(head.host, c.host);
  }
}

TEST(HeaderLine, ALaterLineReplacesAnEarlierOneAndABlankLineEndsTheHead) {
  RequestHead head;
  EXPECT_TRUE(read_header_line("Content-Length: 5", head));
  EXPECT_TRUE(read_header_line("Content-Length: 3", head));
  EXPECT_EQ(head.content_length, 3u);
  EXPECT_FALSE(read_header_line("\r\n", head));
  EXPECT_FALSE(read_header_line(" \t ", head));
}

TEST(Target, SplitsAtTheFirstQuestionMark) {
  EXPECT_EQ(split_target("/status?x=1?y").path, "/status");
  EXPECT_EQ(split_target("/status?x=1?y").query, "x=1?y");
  EXPECT_EQ(split_target("/status").query, "");
  EXPECT_EQ(split_target("/status?").path, "/status");
}

TEST(QueryId, TakesTheFirstIdPart) {
  struct Case {
    const char* query;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"id=20261216-101500", "20261216-101500"},
      {"x=1&id=a&id=b", "a"},
      {"id=", ""},
      {"id=a%20b", "a%20b"},  // not decoded
      {"xid=a&ID=b", std::nullopt},
      {"x=1", std::nullopt},
      {"", std::nullopt},
      {"&&id=z", "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(query_id_param(c.query), c.id);
  }
}

TEST(Response, ReasonPhrases) {
  const std::pair<int, const char*> cases[] = {
      {200, "OK"},          {204, "No Content"}, {400, "Bad Request"},
      {403, "Forbidden"},   {404, "Not Found"},  {413, "Payload Too Large"},
      {500, "Internal Server Error"}, {302, "OK"},
  };
  for (const auto& [status, phrase] : cases) EXPECT_EQ(reason_phrase(status), phrase) << status;
}

TEST(Response, EchoesOnlyTheAllowedOriginItIsGiven) {
  EXPECT_EQ(http_response_bytes(404, kNotFoundBody, "https://meet.google.com"),
            "HTTP/1.1 404 Not Found\r\n"
            "Access-Control-Allow-Origin: https://meet.google.com\r\n"
            "Vary: Origin\r\n"
            "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
            "Access-Control-Allow-Headers: content-type\r\n"
            "Access-Control-Allow-Private-Network: true\r\n"
            "Content-Type: application/json\r\n"
            "Content-Length: 21\r\n"
            "Connection: close\r\n"
            "\r\n"
            R"({"error":"not found"})");
}

}  // namespace
}  // namespace quorbel::bridge
