/*
 * Checks how an HTTP request is read from bytes that arrive in any pieces. A RequestReader is fed
 * with take(), told of the stream's end with end_of_stream(), and then asked for its state, head,
 * body and failure text. The tables run each request twice through read(), whole and byte by byte,
 * and expect the same outcome. The remaining tests call the parsing functions for header lines,
 * targets and query parameters directly.
 */
#include "support/http_request_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quorbel::net {
namespace {

using State = RequestReader::State;

// The reader after `request`, taken at once or a byte at a time (a client may send its
// request in any pieces), then the end of the stream when `ended`.
RequestReader read(const std::string& request, bool ended, RequestLimits limits, bool bytewise) {
  RequestReader reader(limits);
  if (bytewise) {
    // The view covers only the loop variable, which the next byte overwrites, so the reader has to
    // copy what it keeps.
    for (char c : request) reader.take(std::string_view(&c, 1));
  } else {
    reader.take(request);
  }
  // Must follow the last byte: it settles a request still open, as a complete one or as one whose
  // body was cut.
  if (ended) reader.end_of_stream();
  return reader;
}

TEST(RequestLine, FirstLineSplitsAtRunsOfWhiteSpace) {
  struct Case {
    std::string request;
    std::string method;
    std::string target;
  };
  // Only the first line counts, so "/x y" on the second line is no target. Missing words come out
  // empty. A no-break space is two bytes in UTF-8, so the bytewise run also splits a character in
  // the middle.
  const Case cases[] = {
      {"GET /status HTTP/1.1\r\n", "GET", "/status"},
      {"  POST \t /captions?x=1   HTTP/1.1", "POST", "/captions?x=1"},
      {"OPTIONS\r\n", "OPTIONS", ""},
      {"", "", ""},
      {"GET\xC2\xA0/status", "GET", "/status"},  // no-break space is white space too
      {"GET /callback?code=1 HTTP/1.1\r\nHost: x\r\n\r\n", "GET", "/callback?code=1"},
      {"GET  \t/a   HTTP/1.1\n", "GET", "/a"},
      {"GET\u00A0/b\u2003HTTP/1.1\r\n", "GET", "/b"},
      {"GET /only", "GET", "/only"},
      {"GET\r\n/x y\r\n", "GET", ""},
  };
  for (const Case& c : cases) {
    for (const bool bytewise : {false, true}) {
      SCOPED_TRACE(c.request + (bytewise ? " (a byte at a time)" : ""));
      // The stream is ended, so a line without its line break, even an empty one, counts as the
      // request line.
      const RequestReader reader = read(c.request, true, {16 * 1024, 0}, bytewise);
      EXPECT_TRUE(reader.has_request_line());
      EXPECT_EQ(reader.head().method, c.method);
      EXPECT_EQ(reader.head().target, c.target);
    }
  }
}

TEST(HeaderLine, ReadsLengthOriginAndHostAndIgnoresTheRest) {
  struct Case {
    const char* line;
    std::uint64_t length;
    std::optional<std::string> origin;
    std::optional<std::string> host;
  };
  // The length is 9 beforehand. A result of 9 means the line was not taken as Content-Length; 0
  // means it was, but its value is no number that fits 64 bits. The largest that fits is
  // 18446744073709551615.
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
    // True means that the head goes on, even after a line whose value could not be read.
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
  // A line of nothing but white space counts as blank too.
  EXPECT_FALSE(read_header_line(" \t ", head));
}

// Where a request stands after its bytes, under a 64-byte head and an 8-byte body: the
// same whether the bytes come at once or a byte at a time.
TEST(RequestReader, LimitsAndTheEndOfTheStreamDecideTheState) {
  const std::string get = "GET / HTTP/1.1\r\n";
  const std::string post = "POST / HTTP/1.1\r\n";
  // A head of exactly `size` bytes, its empty line included.
  auto head_of = [&](std::size_t size) {
    // The request line is 16 bytes and "X: " makes 19; the final four are the line break and the
    // empty line. For 64 bytes that leaves 41 of filler. A size under 23 would wrap the unsigned
    // subtraction.
    const std::string start = get + "X: ";
    return start + std::string(size - start.size() - 4, 'x') + "\r\n\r\n";
  };
  struct Case {
    const char* name;
    std::string request;
    bool ended;
    State state;
    bool request_line;
    std::string body;
    std::string failure;
  };
  // Limits are inclusive: 64 head bytes and a body of 8 pass, 65 and 9 do not. The body is judged
  // by its declared length, so at 9 none of it is kept. Bytes beyond the declared length, such as
  // "tail", are left out of the body. Cutting head_of(64) to 60 removes its closing line breaks,
  // so only the stream's end completes that head.
  const Case cases[] = {
      {"empty line ends the head", get + "Host: h\r\n\r\n", false, State::Complete, true, "", ""},
      {"head at the limit", head_of(64), false, State::Complete, true, "", ""},
      {"head over the limit", head_of(65), false, State::HeadTooLarge, true, "",
       "request head over 64 bytes"},
      {"head at the limit ended by the stream", head_of(64).substr(0, 60) + "more", true,
       State::Complete, true, "", ""},
      {"line still open", "GET /a", false, State::Head, false, "", ""},
      {"head still open", get + "Host: h\r\n", false, State::Head, true, "", ""},
      {"head ended by the stream", get + "Content-Length: 0", true, State::Complete, true, "", ""},
      {"body at the limit, then more", post + "Content-Length: 8\r\n\r\n12345678tail", false,
       State::Complete, true, "12345678", ""},
      {"body still open", post + "Content-Length: 4\r\n\r\n12", false, State::Body, true, "12", ""},
      {"body cut", post + "Content-Length: 4\r\n\r\n12", true, State::BodyCut, true, "12",
       "body ended after 2 of 4 bytes"},
      {"length but the stream ends in the head", post + "Content-Length: 2", true, State::BodyCut,
       true, "", "body ended after 0 of 2 bytes"},
      {"body over the limit is not read", post + "Content-Length: 9\r\n\r\n123456789", false,
       State::BodyTooLarge, true, "", ""},
      {"body over the limit, head ended by the stream", post + "Content-Length: 9", true,
       State::BodyTooLarge, true, "", ""},
      {"nothing at all", "", true, State::Complete, true, "", ""},
  };
  for (const Case& c : cases) {
    for (const bool bytewise : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (bytewise ? " (a byte at a time)" : ""));
      const RequestReader reader = read(c.request, c.ended, {64, 8}, bytewise);
      EXPECT_EQ(reader.state(), c.state);
      EXPECT_EQ(reader.has_request_line(), c.request_line);
      EXPECT_EQ(reader.body(), c.body);
      EXPECT_EQ(reader.failure(), c.failure);
    }
  }
}

TEST(RequestReader, HeadRoomIsWhatTheHeadMayStillTake) {
  // "GET /a" uses 6 of the 16 bytes and leaves 10; the next 8 leave 2. The request line is known
  // once its line break has arrived.
  RequestReader reader({16, 0});
  reader.take("GET /a");
  EXPECT_EQ(reader.head_room(), 10u);
  EXPECT_FALSE(reader.has_request_line());
  reader.take(" HTTP/1\n");
  EXPECT_EQ(reader.head_room(), 2u);
  EXPECT_TRUE(reader.has_request_line());
  EXPECT_EQ(reader.head().target, "/a");
}

TEST(Target, SplitsAtTheFirstQuestionMark) {
  EXPECT_EQ(split_target("/status?x=1?y").path, "/status");
  EXPECT_EQ(split_target("/status?x=1?y").query, "x=1?y");
  EXPECT_EQ(split_target("/status").query, "");
  EXPECT_EQ(split_target("/status?").path, "/status");
}

TEST(QueryParam, IsFoundByItsExactNameAndDecoded) {
  struct Case {
    std::string target;
    std::optional<std::string> code;
  };
  // Names are compared undecoded, so %63ode is not code; values are decoded, with "+" as a blank.
  // The first of two equal names wins, and a value runs on past a second "=". Broken escapes stay
  // as written, while a byte that is not UTF-8 becomes U+FFFD. A present but empty value is "", an
  // absent one nullopt.
  const Case cases[] = {
      {"/callback?code=a%2Bb+c&state=x", "a+b c"},
      {"/callback?state=x&code=abc", "abc"},
      {"/callback?code=1&code=2", "1"},
      {"/callback?code=", ""},
      {"/callback?code=%zz%4", "%zz%4"},
      {"/callback?code=ab%4", "ab%4"},
      {"/callback?code=%41%6a", "Aj"},
      {"/callback?code=%FF", "\uFFFD"},
      {"/callback?a&code=1=2", "1=2"},
      {"/callback?CODE=x", std::nullopt},
      {"/callback?%63ode=x", std::nullopt},
      {"/callback?error=access_denied", std::nullopt},
      {"/callback?x=1?code=2", std::nullopt},  // the later "?" belongs to the value of x
      {"/callback?q=?&code=2", "2"},
      {"/callback", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(query_param(c.target, "code"), c.code);
  }
}

}  // namespace
}  // namespace quorbel::net
