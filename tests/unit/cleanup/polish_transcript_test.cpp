/*
 * Runs polish_transcript against a fake HTTP backend and pins the request, the returned text and
 * the logged warnings. A test queues an answer with script_polish, polish sends the text through a
 * fresh client, and warnings reads the captured log. An answer that fails a check gives back the
 * transcript with a warning, one without content gives it back silently, and a failed request is
 * an error.
 */
#include "cleanup/polish_transcript.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cleanup/cleanup_prompt.h"
#include "fake_backend/fake_backend.h"
#include "fake_backend/test_backend_client.h"
#include "log_capture/log_capture.h"
#include "support/log.h"
#include "test_http_server/test_http_server.h"

namespace quorbel::cleanup {
namespace {

using test::FakeBackend;

class PolishTranscriptTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(backend.start().ok()); }

  // Reads the address at call time, so the backend must have been started, which SetUp does.
  Result<std::string> polish(std::string_view text) {
    const test::TestBackendClient client(backend.base_url());
    return polish_transcript(client.client(), "tok-123", text);
  }

  // Flattens a warning to one line, the message followed by " key=value" for its fields, so a
  // table can hold it as text: the field ratio 0.45 ends the line as " ratio=0.45". Filtering on
  // level and target keeps other log lines out of the comparison.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& e : capture.events()) {
      if (e.level == log::Level::Warn && e.target == "merlisk::cleanup") {
        std::string line = e.message;
        for (const auto& [k, v] : e.fields) line += " " + k + "=" + v;
        out.push_back(line);
      }
    }
    return out;
  }

  test::LogCapture capture;
  FakeBackend backend;
};

TEST_F(PolishTranscriptTest, SendsTheChatRequestWithTheTaggedTranscript) {
  auto result = polish(" so um I went there ");
  ASSERT_TRUE(result.ok()) << result.error_text();

  const auto requests = backend.polish_requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // The body is compared as text, so key order and the "0.0" count. The instructions go through
  // dump() to get JSON escapes, and the blanks around the transcript stay inside the tags.
  const std::string expected =
      R"({"model":"llama-3.1-8b-instant","temperature":0.0,)"
      R"("messages":[{"role":"system","content":)" +
      nlohmann::json(std::string(cleanup_instructions())).dump() +
      R"(},{"role":"user","content":"<transcript> so um I went there </transcript>"}]})";
  EXPECT_EQ(r.body, expected);
}

TEST_F(PolishTranscriptTest, BlankTextComesBackWithoutARequest) {
  for (const std::string text : {"", "   ", "\n\t"}) {
    SCOPED_TRACE(text);
    auto result = polish(text);
    ASSERT_TRUE(result.ok());
    // Blank text comes back as it was, not trimmed to nothing.
    EXPECT_EQ(*result, text);
  }
  EXPECT_TRUE(backend.requests().empty());
}

TEST_F(PolishTranscriptTest, AcceptsOrRefusesTheAnswerByTheThreeChecks) {
  // Twenty bytes whose only non-filler word is "ok", so that only the length decides.
  const std::string twenty = "um uh um uh um uh ok";
  ASSERT_EQ(twenty.size(), 20u);
  // Pads "Ok" with dots to n bytes: of_length(9) is "Ok" and seven dots. The word still matches,
  // so the overlap stays 1 of 1. n must be at least 2, or the unsigned subtraction wraps.
  auto of_length = [](std::size_t n) { return "Ok" + std::string(n - 2, '.'); };
  struct Case {
    std::string name;
    std::string transcript;
    std::string reply;
    std::string result;
    std::vector<std::string> warnings;
  };
  // Both length limits are inclusive: 10/20 = 0.5 and 40/20 = 2.0 pass, while 9/20 = 0.45 and
  // 41/20 = 2.05 fail. "It is 3 PM." passes on length with 11 of 15 bytes but keeps only 2 of 4
  // words, and an overlap of 0.5 is refused.
  const Case cases[] = {
      {"9 of 20 bytes",
       twenty,
       of_length(9),
       twenty,
       {"cleanup output length wildly different; using original ratio=0.45"}},
      {"10 of 20 bytes", twenty, of_length(10), of_length(10), {}},
      {"40 of 20 bytes", twenty, of_length(40), of_length(40), {}},
      {"41 of 20 bytes",
       twenty,
       of_length(41),
       twenty,
       {"cleanup output length wildly different; using original ratio=2.05"}},
      {"chat reply",
       "is it noon right now",
       "Yes, it is noon.",
       "is it noon right now",
       {"cleanup output looks like a response; using original"}},
      // A reply opening "Sure," is cut as a preamble line first, leaving nothing.
      {"preamble reply",
       "what time is it right now",
       "Sure, it's noon.",
       "what time is it right now",
       {"cleanup output length wildly different; using original ratio=0.0"}},
      {"dropped content",
       "what time is it",
       "It is 3 PM.",
       "what time is it",
       {"cleanup dropped too much content; using original transcript preserved=0.5"}},
      {"fillers dropped", "so um I went there", "So I went there.", "So I went there.", {}},
      {"same opener", "yes that works", "Yes, that works.", "Yes, that works.", {}},
      {"preamble cut",
       "hello world",
       "Sure! Here's the cleaned text:\nHello, world.",
       "Hello, world.",
       {}},
      {"label and tags cut",
       "hello",
       "Note:\n<transcript><transcript>Hello.</transcript>",
       "Hello.",
       {}},
      {"three preamble lines",
       "of course hello",
       "Sure!\nHere is the text:\nOf course! Hello.",
       "Of course! Hello.",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.script_polish({FakeBackend::chat_reply(c.reply)});
    // The capture collects over the whole test, so only warnings logged after this count belong to
    // the case. The 41-byte case starts at 1, left by the 9-byte case.
    const std::size_t before = warnings().size();
    auto result = polish(c.transcript);
    ASSERT_TRUE(result.ok()) << result.error_text();
    EXPECT_EQ(*result, c.result);
    const auto all = warnings();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              c.warnings);
  }
}

TEST_F(PolishTranscriptTest, AnAnswerWithoutContentKeepsTheTranscriptSilently) {
  struct Case {
    std::string name;
    std::string body;
  };
  // Content that arrives empty is not warned about, unlike content that becomes empty when its
  // preamble is cut, which is reported with ratio=0.0.
  const Case cases[] = {
      {"no choices", R"({"choices":[]})"},
      {"empty content", R"({"choices":[{"message":{"content":""}}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Reply reply;
    reply.body = c.body;
    backend.script_polish({reply});
    auto result = polish("keep me as I am");
    ASSERT_TRUE(result.ok()) << result.error_text();
    EXPECT_EQ(*result, "keep me as I am");
  }
  EXPECT_TRUE(warnings().empty());
}

TEST_F(PolishTranscriptTest, RequestFailuresAreErrors) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string error_prefix;
  };
  // An error status gives the code, its phrase and the body, so an empty body leaves the text
  // ending in ": ". An empty error_prefix marks the cases where only the presence of a text is
  // checked. Null content is an error here, while an empty string keeps the transcript.
  const Case cases[] = {
      {"401", 401, "denied", "cleanup API 401 Unauthorized: denied"},
      {"502", 502, "", "cleanup API 502 Bad Gateway: "},
      {"599", 599, "x", "cleanup API 599 <unknown status code>: x"},
      {"not json", 200, "<html>", ""},
      {"null content", 200, R"({"choices":[{"message":{"content":null}}]})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Reply reply;
    reply.status = c.status;
    reply.body = c.body;
    backend.script_polish({reply});
    auto result = polish("some words here");
    ASSERT_FALSE(result.ok());
    if (!c.error_prefix.empty()) {
      EXPECT_EQ(result.error_text(), c.error_prefix);
    } else {
      EXPECT_FALSE(result.error_text().empty());
    }
  }
  EXPECT_TRUE(warnings().empty());
}

TEST(PolishTranscript, ATransportFailureIsTheClientsText) {
  test::TestHttpServer closed;
  ASSERT_TRUE(closed.start().ok());
  // The server runs just long enough to get a port; after stop() nothing listens at that address,
  // so the request fails before there is a status.
  const std::string base = closed.url();
  closed.stop();
  const test::TestBackendClient client(base);
  auto result = polish_transcript(client.client(), "tok", "some words");
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error_text().empty());
}

}  // namespace
}  // namespace quorbel::cleanup
