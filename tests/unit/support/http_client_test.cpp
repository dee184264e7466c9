/*
 * Sends real HTTP requests through send() to a local test server and checks both ends: the
 * response or error text the caller gets, and the request as the server recorded it. Most tests
 * register a handler with on(), build a request with get(), adjust it, send it, and then read
 * server_.requests(). Failures of the exchange come back as a result with an error text, while any
 * HTTP status, 404 and 503 included, counts as success.
 */
#include "support/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_env/deadline.h"
#include "test_http_server/test_http_server.h"

namespace quorbel::http {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::TestHttpServer;
using namespace std::chrono_literals;

// GoogleTest builds a new fixture object for each test, so the list of recorded requests starts
// empty and tests can compare its exact size.
class HttpClient : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs against a server
  // that did not start.
  void SetUp() override { ASSERT_TRUE(server_.start().ok()); }

  // The starting point for other methods too: tests overwrite method, body or headers on the
  // returned copy. The time-out keeps a stuck exchange from hanging the test run.
  Request get(std::string_view path) {
    Request r;
    r.method = "GET";
    r.url = server_.url(path);
    r.timeout = test::deadline(10s);
    return r;
  }

  TestHttpServer server_;
};

TEST_F(HttpClient, GetDeliversStatusHeadersAndBodyOfEveryStatus) {
  struct Case {
    int status;
    std::string body;
  };
  const Case cases[] = {
      {200, R"({"version":"v0.2.0"})"}, {201, ""}, {404, "missing"}, {503, "down"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Registered anew in each pass, because the handler answers with the values of the current
    // case.
    server_.on("GET", "/latest.json", [&](const RecordedRequest&) {
      return Reply{c.status, {{"X-Request-Id", "abc 123"}, {"retry-after", "7"}}, c.body};
    });
    Request r = get("/latest.json?channel=stable");
    r.headers = {{"User-Agent", "Quorbel/0.1.93"}, {"Accept", "application/json"}};
    auto res = send(r);
    ASSERT_TRUE(res.ok()) << res.error_text();
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
    // Header names are matched without regard to case: the server sends X-Request-Id and
    // retry-after, and both are found under another spelling.
    EXPECT_EQ(res->header("x-request-id"), "abc 123");
    EXPECT_EQ(res->header("Retry-After"), "7");
    // The handler gives no content type, so this value is the test server's default for a Reply.
    EXPECT_EQ(res->header("Content-Type"), "application/json");
    EXPECT_EQ(res->header("x-absent"), std::nullopt);
  }
  const auto requests = server_.requests();
  // Exactly one request for each case, so an error status such as 503 does not lead to a retry.
  ASSERT_EQ(requests.size(), std::size(cases));
  const RecordedRequest& seen = requests.back();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.path, "/latest.json");
  // The URL's query reaches the server apart from the path, which is why the handler is registered
  // without "?channel=stable".
  EXPECT_EQ(seen.query, (test::HeaderList{{"channel", "stable"}}));
  EXPECT_EQ(seen.header("user-agent"), "Quorbel/0.1.93");
  EXPECT_EQ(seen.header("accept"), "application/json");
  EXPECT_EQ(seen.body, "");
}

TEST_F(HttpClient, SendsJsonAndRawBodiesWithTheirContentTypes) {
  server_.on("POST", "/token", [](const RecordedRequest&) { return Reply{200, {}, "{}"}; });
  server_.on("PATCH", "/token", [](const RecordedRequest&) { return Reply{204, {}, ""}; });
  server_.on("POST", "/empty", [](const RecordedRequest&) { return Reply{200, {}, "ok"}; });
  struct Case {
    std::string method;
    std::string path;
    Body body;
    Headers headers;
    std::string expected_type;
    std::string expected_body;
  };
  const std::string json = R"({"email":"a@b.c","password":"p\u00e4ss"})";
  // The length is given because the first byte is NUL; without it the string would be empty.
  const std::string bytes("\x00\x01\xFF", 3);
  const Case cases[] = {
      {"POST", "/token", JsonBody{json}, {}, "application/json", json},
      {"POST",
       "/token",
       RawBody{bytes, "application/octet-stream"},
       {},
       "application/octet-stream",
       bytes},
      {"PATCH",
       "/token",
       RawBody{"a=1", "text/plain; charset=utf-8"},
       {},
       "text/plain; charset=utf-8",
       "a=1"},
      // The caller's own Content-Type wins over the one the body implies.
      {"POST",
       "/token",
       JsonBody{"[]"},
       {{"content-type", "application/vnd.x+json"}},
       "application/vnd.x+json",
       "[]"},
      {"POST", "/empty", std::monostate{}, {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.expected_type);
    Request r = get(c.path);
    r.method = c.method;
    r.body = c.body;
    // This assignment replaces the whole list, so the apikey header has to be added after it.
    r.headers = c.headers;
    r.headers.emplace_back("apikey", "publishable-key");
    auto res = send(r);
    ASSERT_TRUE(res.ok()) << res.error_text();
    const RecordedRequest seen = server_.requests().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.body, c.expected_body);
    // A missing header reads as "", which is what the row without a body expects: no body, no
    // Content-Type.
    EXPECT_EQ(seen.header("Content-Type").value_or(""), c.expected_type);
    EXPECT_EQ(seen.header("apikey"), "publishable-key");
  }
}

TEST_F(HttpClient, MultipartPartsArriveInOrderWithFileNamesAndTypes) {
  server_.on("POST", "/v1/transcribe", [](const RecordedRequest&) {
    return Reply{200, {}, R"({"text":"hi"})"};
  });
  // Content made to upset text handling: NUL bytes, and a line break followed by two dashes, which
  // is how a multipart boundary line begins. The explicit length of 18 keeps the NULs and takes in
  // the literal's closing one.
  const std::string wav("RIFF\x00\x00\x00\x00WAVE\r\n--\xFF", 18);
  Request r = get("/v1/transcribe");
  r.method = "POST";
  r.headers = {{"Authorization", "Bearer token"}, {"x-merlisk-duration-ms", "1500"}};
  // Each part is name, content, file name and content type; the last two are nullopt for plain
  // form fields.
  r.body = MultipartBody{{
      {"model", "whisper-large-v3", std::nullopt, std::nullopt},
      {"response_format", "json", std::nullopt, std::nullopt},
      {"temperature", "0", std::nullopt, std::nullopt},
      {"file", wav, "audio.wav", "audio/wav"},
      {"language", "de", std::nullopt, std::nullopt},
      {"prompt", "  Quorbel, Merlisk  ", std::nullopt, std::nullopt},
  }};
  auto res = send(r);
  ASSERT_TRUE(res.ok()) << res.error_text();
  EXPECT_EQ(res->body, R"({"text":"hi"})");

  const RecordedRequest seen = server_.requests().back();
  EXPECT_EQ(seen.header("Authorization"), "Bearer token");
  EXPECT_EQ(seen.header("x-merlisk-duration-ms"), "1500");
  // rfind with position 0 tests for a prefix; the boundary after it is left open, as the test
  // cannot know it.
  EXPECT_EQ(seen.header("Content-Type").value_or("").rfind("multipart/form-data; boundary=", 0),
            0u);
  struct Expected {
    std::string name, filename, content_type, content;
  };
  // Fields sent without a file name or type are recorded with empty strings. The blanks around the
  // prompt must survive untrimmed.
  const Expected expected[] = {
      {"model", "", "", "whisper-large-v3"},
      {"response_format", "", "", "json"},
      {"temperature", "", "", "0"},
      {"file", "audio.wav", "audio/wav", wav},
      {"language", "", "", "de"},
      {"prompt", "", "", "  Quorbel, Merlisk  "},
  };
  // Has to be fatal: the loop indexes expected by the number of parts received and would run past
  // its end if there were more.
  ASSERT_EQ(seen.parts.size(), std::size(expected));
  for (std::size_t i = 0; i < seen.parts.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(seen.parts[i].name, expected[i].name);
    EXPECT_EQ(seen.parts[i].filename, expected[i].filename);
    EXPECT_EQ(seen.parts[i].content_type, expected[i].content_type);
    EXPECT_EQ(seen.parts[i].content, expected[i].content);
  }
}

TEST_F(HttpClient, FileNamesCannotBreakOutOfTheirPart) {
  server_.on("POST", "/upload", [](const RecordedRequest&) { return Reply{200, {}, "{}"}; });
  struct Case {
    std::string filename;
    std::string on_the_wire;
  };
  // A quote would end the quoted file name and a line break would start a new part header, so they
  // travel as %22, %0D and %0A. Other characters, UTF-8 ones included, go unchanged.
  const Case cases[] = {
      {"talk.mp3", "talk.mp3"},
      {"my \"best\" talk.mp3", "my %22best%22 talk.mp3"},
      {"a.wav\r\nContent-Type: text/html\r\n\r\nx",
       "a.wav%0D%0AContent-Type: text/html%0D%0A%0D%0Ax"},
      {"ünïcødé.wav", "ünïcødé.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    Request r = get("/upload");
    r.method = "POST";
    r.body = MultipartBody{
        {{"file", "bytes", c.filename, "audio/mpeg"}, {"model", "m", std::nullopt, std::nullopt}}};
    auto res = send(r);
    ASSERT_TRUE(res.ok()) << res.error_text();
    const RecordedRequest seen = server_.requests().back();
    // Both parts must still be there, in order: a name that escaped its quotes could alter the
    // headers or content of its own part or hide the next one.
    ASSERT_EQ(seen.parts.size(), 2u);
    EXPECT_EQ(seen.parts[0].filename, c.on_the_wire);
    EXPECT_EQ(seen.parts[0].content_type, "audio/mpeg");
    EXPECT_EQ(seen.parts[0].content, "bytes");
    EXPECT_EQ(seen.parts[1].name, "model");
  }
}

TEST_F(HttpClient, LargeMultipartBodyGoesWithoutExpectContinue) {
  server_.on("POST", "/v1/transcribe", [](const RecordedRequest&) { return Reply{200, {}, "{}"}; });
  std::string audio(2 * 1024 * 1024, '\0');
  // The term i * 7 alone repeats every 256 bytes; i / 251 shifts it, so blocks differ. Byte 0 is
  // 0, while byte 256 is 1792 + 1, which is 1 modulo 256. A lost or swapped block therefore shows.
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 7 + i / 251);
  Request r = get("/v1/transcribe");
  r.method = "POST";
  // Even a caller's own Expect header is not sent.
  r.headers = {{"Expect", "100-continue"}};
  r.body = MultipartBody{{{"file", audio, "audio.wav", "audio/wav"}}};
  auto res = send(r);
  ASSERT_TRUE(res.ok()) << res.error_text();
  EXPECT_EQ(res->status, 200);
  const RecordedRequest seen = server_.requests().back();
  EXPECT_EQ(seen.header("Expect"), std::nullopt);
  ASSERT_EQ(seen.parts.size(), 1u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two megabytes of binary data.
  EXPECT_TRUE(seen.parts[0].content == audio);
}

// A body handed over in small pieces arrives whole and in order, with its type and no
// Expect; a failing read ends the request with the reader's own text.
TEST_F(HttpClient, StreamedBodyArrivesWholeAndAReadFailureEndsTheRequest) {
  server_.on("POST", "/v1/diarize", [](const RecordedRequest&) { return Reply{200, {}, "{}"}; });
  // The odd 17 bytes make the last piece a short one: 3145745 bytes in pieces of 1000 leave 745.
  std::string payload(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 13 + i / 509);
  // Held by a shared pointer so that copies of the reader function continue from one common
  // position instead of each keeping its own.
  auto pos = std::make_shared<std::size_t>(0);
  Request r = get("/v1/diarize");
  r.method = "POST";
  r.body =
      StreamBody{payload.size(), "audio/wav",
                 [&payload, pos](char* buffer, std::size_t max) -> Result<std::size_t> {
                   // A piece never exceeds the buffer offered, 1000 bytes or what is left. Once
                   // everything is handed over, the result is 0.
                   const std::size_t n = std::min<std::size_t>({max, 1000, payload.size() - *pos});
                   std::memcpy(buffer, payload.data() + *pos, n);
                   *pos += n;
                   return n;
                 }};
  auto res = send(r);
  ASSERT_TRUE(res.ok()) << res.error_text();
  const RecordedRequest seen = server_.requests().back();
  EXPECT_TRUE(seen.body == payload);
  EXPECT_EQ(seen.header("Content-Type"), "audio/wav");
  EXPECT_EQ(seen.header("Expect"), std::nullopt);

  // Fails on its first call, before any of the 100 announced bytes. The caller must get this text
  // and not a general transport error.
  r.body = StreamBody{100, "audio/wav", [](char*, std::size_t) -> Result<std::size_t> {
                        return error("Input/output error (os error 5)");
                      }};
  auto failed = send(r);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error_text(), "Input/output error (os error 5)");
}

TEST_F(HttpClient, TimeOutCoversTheWholeExchange) {
  // The answer is held until the call has ended: only the time-out can end it, and
  // long before any wait of the transport's own (a minute and more).
  std::promise<void> call_ended;
  const std::shared_future<void> held = call_ended.get_future().share();
  // The handler and the reply hold copies of the shared future, so both wait on the same promise.
  server_.on("GET", "/slow", [held](const RecordedRequest&) {
    Reply reply{200, {}, "{}", "text/plain"};
    reply.held_until = held;
    return reply;
  });
  Request r = get("/slow");
  r.timeout = 200ms;
  const auto start = std::chrono::steady_clock::now();
  auto res = send(r);
  const auto took = std::chrono::steady_clock::now() - start;
  // Released only after send() has returned and the time is taken; any earlier, the answer instead
  // of the time-out could end the call.
  call_ended.set_value();
  ASSERT_FALSE(res.ok());
  EXPECT_NE(res.error_text().find("Timeout was reached"), std::string::npos) << res.error_text();
  // A wide margin over the 200 ms, so that a busy machine does not fail the test.
  EXPECT_LT(took, test::deadline(10s));
}

TEST(HttpClientTransport, RefusedConnectionAndForeignSchemesFail) {
  // A port that was just in use: the server picks it, and leaving the block destroys the server,
  // so a connection there is refused.
  int closed_port = 0;
  {
    TestHttpServer gone;
    ASSERT_TRUE(gone.start().ok());
    closed_port = gone.port();
  }
  struct Case {
    std::string url;
    std::string error_part;
  };
  // The ftp row points at the same closed port yet expects the protocol error, so the scheme is
  // refused before a connection is tried. The file row shows that a URL cannot be used to read
  // local files.
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/x", "Couldn't connect to server"},
      {"file:///etc/hostname", "Unsupported protocol"},
      {"ftp://127.0.0.1:" + std::to_string(closed_port) + "/x", "Unsupported protocol"},
      {"", "URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Request r;
    r.url = c.url;
    r.timeout = test::deadline(5s);
    auto res = send(r);
    ASSERT_FALSE(res.ok());
    EXPECT_NE(res.error_text().find(c.error_part), std::string::npos) << res.error_text();
  }
}

TEST_F(HttpClient, BodyLongerThanTheCapFails) {
  const std::string body(1000, 'x');
  server_.on("GET", "/big", [&](const RecordedRequest&) {
    return Reply{200, {}, body, "text/plain"};
  });
  struct Case {
    std::size_t cap;
    bool ok;
  };
  // The cap is inclusive: a body of 1000 bytes passes at 1000 and fails at 999. A cap of 0 means
  // that no body byte is accepted, not that there is no limit.
  const Case cases[] = {{999, false}, {1000, true}, {0, false}, {kUnlimited, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    Request r = get("/big");
    r.max_body = c.cap;
    auto res = send(r);
    ASSERT_EQ(res.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(res->body, body);
    } else {
      EXPECT_EQ(res.error_text(), "response body exceeds " + std::to_string(c.cap) + " bytes");
    }
  }
}

TEST_F(HttpClient, RedirectIsFollowedOnlyWhenAsked) {
  server_.on("GET", "/releases/latest", [](const RecordedRequest&) {
    return Reply{302, {{"Location", "/download/latest.json"}}, "moved"};
  });
  server_.on("GET", "/download/latest.json", [](const RecordedRequest&) {
    return Reply{200, {{"X-Final", "yes"}}, R"({"version":"1.2"})"};
  });

  // Redirects are not followed by default: the 302 itself is the successful result, with its
  // Location for the caller to read.
  auto stay = send(get("/releases/latest"));
  ASSERT_TRUE(stay.ok()) << stay.error_text();
  EXPECT_EQ(stay->status, 302);
  EXPECT_EQ(stay->header("location"), "/download/latest.json");
  EXPECT_EQ(server_.requests().size(), 1u);

  Request r = get("/releases/latest");
  r.follow_redirects = true;
  auto follow = send(r);
  ASSERT_TRUE(follow.ok()) << follow.error_text();
  EXPECT_EQ(follow->status, 200);
  EXPECT_EQ(follow->body, R"({"version":"1.2"})");
  EXPECT_EQ(follow->header("X-Final"), "yes");
  EXPECT_EQ(follow->header("Location"), std::nullopt);  // only the last answer's headers
  const auto requests = server_.requests();
  // One request from the first send and two from the second, which asks for the old path and then
  // the new one.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].path, "/download/latest.json");
}

TEST_F(HttpClient, RefusesTextsThatWouldAddHeaderLines) {
  struct Case {
    std::string name;
    Request request;
  };
  // Starts from a well-formed POST and applies one change, so each row has a single reason to be
  // refused.
  auto with = [&](auto change) {
    Request r = get("/x");
    r.method = "POST";
    change(r);
    return r;
  };
  // These texts are written into the request as they are. A method of "GET /y" would bring its own
  // target, and a line break in a value would begin a header line such as "X-Evil: 1".
  const Case cases[] = {
      {"method with blank", with([](Request& r) { r.method = "GET /y"; })},
      {"method with CRLF", with([](Request& r) { r.method = "GET\r\nX: 1"; })},
      {"header value with CRLF", with([](Request& r) {
         r.headers = {{"Authorization", "Bearer t\r\nX-Evil: 1"}};
       })},
      {"header value with LF", with([](Request& r) {
         r.headers = {{"User-Agent", "a\nb"}};
       })},
      {"header name with colon", with([](Request& r) {
         // Followed by its colon and value, this would read as a header X-A with the value "b: c".
         r.headers = {{"X-A: b", "c"}};
       })},
      {"empty header name", with([](Request& r) {
         r.headers = {{"", "c"}};
       })},
      {"raw content type with CR", with([](Request& r) {
         r.body = RawBody{"x", "text/plain\rX: 1"};
       })},
      {"part content type with LF", with([](Request& r) {
         // Part headers inside the body follow the same rule as those of the request.
         r.body = MultipartBody{{{"file", "x", "a.wav", "audio/wav\nX: 1"}}};
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = send(c.request);
    EXPECT_FALSE(res.ok());
  }
  // Nothing reached the server: the refusal comes before sending.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HttpClient, ConcurrentSendsAllComplete) {
  // Echoes the id from the query, so a response delivered to the wrong caller is noticed.
  server_.on("GET", "/ping", [](const RecordedRequest& r) {
    return Reply{200, {}, r.query.empty() ? "" : r.query.front().second, "text/plain"};
  });
  constexpr int kThreads = 8;
  constexpr int kEach = 5;
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed; the counts are read after the
  // joins.
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Unique across threads because i stays below 100: thread 3 in its pass 2 asks for "302".
        const std::string id = std::to_string(t * 100 + i);
        auto res = send(get("/ping?id=" + id));
        if (!res.ok() || res->body != id) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  EXPECT_EQ(server_.requests().size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace quorbel::http
