// The wiki's model call against the fake backend on loopback, with a sleeper that only
// records its waits; and the readers of the model's plan and write answers.
#include "wiki/wiki_llm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fake_backend/fake_backend.h"
#include "fake_backend/test_backend_client.h"
#include "log_capture/log_capture.h"

namespace quorbel::wiki {
namespace {

using test::FakeBackend;
using test::Reply;

Reply status_reply(int status, std::string body) {
  // The type is text/plain even where a case below sends JSON with status 200, and such an answer
  // is still read: the body decides, not its declared type.
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = "text/plain";
  return r;
}

class WikiLlmCall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend_.start().ok());
    // The client takes the address once, so it is built only after the backend has started; that
    // is why it sits in an optional.
    client_.emplace(backend_.base_url());
  }

  Result<std::string> call(std::string_view token = "tok-123") {
    // The sleeper returns at once, so waits of 20 to 60 seconds cost the test no time. Returning
    // true lets the call go on, and false ends it. The 900 comes back as max_tokens in the request
    // body.
    return wiki_llm_call(client(), token, "sys", "user", 900, [this](std::chrono::milliseconds d) {
      waits_.push_back(d);
      return true;
    });
  }
  std::size_t requests() const { return backend_.requests_to("/v1/notes").size(); }

  const auth::BackendClient& client() const { return client_->client(); }

  FakeBackend backend_;
  std::optional<test::TestBackendClient> client_;
  std::vector<std::chrono::milliseconds> waits_;
};

using std::chrono::milliseconds;

TEST_F(WikiLlmCall, SendsTheSortedCompactBodyWithTheBearerToken) {
  backend_.set_route_reply("/v1/notes", FakeBackend::chat_reply("{\"skip\":true}"));
  const auto answer = call();
  ASSERT_TRUE(answer.ok()) << answer.error_text();
  EXPECT_EQ(*answer, "{\"skip\":true}");
  const auto sent = backend_.requests_to("/v1/notes");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  // Compared as one string, so key order at every level, the lack of spaces and the system message
  // coming before the user message are all fixed.
  EXPECT_EQ(sent[0].body, R"({"max_tokens":900,"messages":[{"content":"sys","role":"system"},)"
                          R"({"content":"user","role":"user"}],"model":"llama-3.3-70b-versatile",)"
                          R"("response_format":{"type":"json_object"},"temperature":0.3})");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].header("Accept"), "*/*");
  EXPECT_EQ(sent[0].header("User-Agent"), std::nullopt);
}

TEST_F(WikiLlmCall, WaitsOutRateLimitsThenGivesTheAnswer) {
  test::LogCapture log;
  // The replies are used up in order: two refusals, then the answer, all within one call.
  backend_.script_route("/v1/notes", {status_reply(429, "slow"), status_reply(429, "slow"),
                                      FakeBackend::chat_reply("third")});
  const auto answer = call();
  ASSERT_TRUE(answer.ok()) << answer.error_text();
  EXPECT_EQ(*answer, "third");
  // The wait grows by 20 seconds with each attempt: 20,000 ms after the first refusal and 40,000
  // ms after the second.
  EXPECT_EQ(waits_, (std::vector<milliseconds>{milliseconds(20'000), milliseconds(40'000)}));
  EXPECT_TRUE(log.contains("DEBUG merlisk::wiki: wiki LLM rate-limited; backing off attempt=1"));
  EXPECT_TRUE(log.contains("attempt=2"));
}

TEST_F(WikiLlmCall, AFourthRateLimitIsAnError) {
  // Each refusal has its own body, which shows that the error quotes the last one and not the
  // first.
  backend_.script_route("/v1/notes", {status_reply(429, "a"), status_reply(429, "b"),
                                      status_reply(429, "c"), status_reply(429, "fourth")});
  EXPECT_EQ(call().error_text(), "wiki API 429 Too Many Requests: fourth");
  // Three waits stand between four requests; the fourth refusal is returned without another wait.
  EXPECT_EQ(waits_, (std::vector<milliseconds>{milliseconds(20'000), milliseconds(40'000),
                                               milliseconds(60'000)}));
  EXPECT_EQ(requests(), 4u);
}

TEST_F(WikiLlmCall, AStoppedWaitEndsTheCall) {
  backend_.script_route("/v1/notes", {status_reply(429, "a")});
  const auto answer = wiki_llm_call(client(), "t", "s", "u", 1, [](milliseconds) { return false; });
  EXPECT_EQ(answer.error_text(), kWikiCallStopped);
  // A false from the sleeper returns before any second request is sent.
  EXPECT_EQ(requests(), 1u);
}

TEST_F(WikiLlmCall, AnswersAndFailuresGiveTheirTexts) {
  const std::string long_body(5000, 'x');
  // The expected value is itself a Result, so answers and errors share one table. An empty list of
  // choices is a success with empty text, while a missing list is a decoding error. In a refusal,
  // the byte FF is replaced by U+FFFD, the three bytes EF BF BD, so the error text stays valid
  // UTF-8.
  const struct {
    const char* name;
    Reply reply;
    Result<std::string> expected;
  } cases[] = {
      {"503 is not retried", status_reply(503, "down"),
       error("wiki API 503 Service Unavailable: down")},
      {"the whole body", status_reply(500, long_body),
       error("wiki API 500 Internal Server Error: " + long_body)},
      {"a code without a phrase", status_reply(599, "?"),
       error("wiki API 599 <unknown status code>: ?")},
      {"invalid UTF-8 in a refusal", status_reply(502, "bad \xFF"),
       error("wiki API 502 Bad Gateway: bad \xEF\xBF\xBD")},
      {"empty choices", status_reply(200, R"({"choices":[]})"), std::string()},
      {"two choices",
       status_reply(200, R"({"id":"x","choices":[{"message":{"role":"a",)"
                         R"("content":"one"}},{"message":{"content":"two"}}],)"
                         R"("usage":{"total_tokens":3}})"),
       std::string("one")},
      {"null content", status_reply(200, R"({"choices":[{"message":{"content":null}}]})"),
       error("error decoding response body")},
      {"no choices", status_reply(200, R"({"id":"x"})"), error("error decoding response body")},
      {"not JSON", status_reply(200, "<html>"), error("error decoding response body")},
      {"text after the object", status_reply(200, R"({"choices":[]} x)"),
       error("error decoding response body")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend_.script_route("/v1/notes", {c.reply});
    const auto answer = call();
    // This has to hold before either side is read, because the value exists only on success and
    // the error text only on failure.
    ASSERT_EQ(answer.ok(), c.expected.ok()) << (answer.ok() ? *answer : answer.error_text());
    if (answer.ok()) {
      EXPECT_EQ(*answer, *c.expected);
    } else {
      EXPECT_EQ(answer.error_text(), c.expected.error_text());
    }
  }
  // The waits pile up over all the rounds, so this one check covers 500, 502, 503 and 599 as well
  // as the answers that do not decode.
  EXPECT_TRUE(waits_.empty());
}

TEST_F(WikiLlmCall, ATokenThatIsNoHeaderValueSendsNothing) {
  // A line feed, a space and a byte outside ASCII: each one ends the call before anything goes
  // out, as the request count below confirms.
  for (const char* token : {"a\nb", "a b", "t\xC3\xA9"}) {
    SCOPED_TRACE(token);
    EXPECT_EQ(call(token).error_text(), "builder error");
  }
  EXPECT_EQ(requests(), 0u);
}

TEST(WikiLlmCallOffline, NoListenerIsASendingError) {
  const test::TestBackendClient nowhere("http://127.0.0.1:1");
  const auto answer =
      wiki_llm_call(nowhere.client(), "t", "s", "u", 1, [](milliseconds) { return true; });
  EXPECT_EQ(answer.error_text(), "error sending request for url (http://127.0.0.1:1/v1/notes)");
}

TEST(WikiLlmCallOffline, AnAddressThatMakesNoUrlIsABuilderErrorAndWellFormedOnesAreSent) {
  // Nothing listens on port 1: a URL that could be formed ends as a sending error.
  const struct {
    const char* base;
    bool formed;
  } cases[] = {
      {"not a url", false},
      {"", false},
      {"127.0.0.1:1", false},
      {"ftp://127.0.0.1:1", false},
      {"http://", false},
      {"http://:1", false},
      {"http://exa mple.com", false},
      {"http://127.0.0.1:port", false},
      {"http://[::1", false},
      {"HTTP://127.0.0.1:1", true},
      {"http://user:pw@127.0.0.1:1/base", true},
      {"http://[::1]:1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    const test::TestBackendClient at(c.base);
    const auto answer =
        wiki_llm_call(at.client(), "t", "s", "u", 1, [](milliseconds) { return true; });
    ASSERT_FALSE(answer.ok());
    if (c.formed) {
      // The URL is the base exactly as given with the path added, so "HTTP" keeps its capitals and
      // a base ending in "/base" leads to "/base/v1/notes".
      EXPECT_EQ(answer.error_text(),
                "error sending request for url (" + std::string(c.base) + "/v1/notes)");
    } else {
      EXPECT_EQ(answer.error_text(), "builder error");
    }
  }
}

TEST(ExtractJsonObject, CutsFromTheFirstOpeningToTheLastClosingBrace) {
  // Without an opening brace followed later by a closing one, the whole text comes back trimmed:
  // in "} backwards {" the last closing brace is at 0 and the first opening one at 12. Two objects
  // are not told apart, so the cut holds both and the words between them, and it is left to the
  // JSON reader to refuse that.
  const struct {
    std::string in, out;
  } cases[] = {
      {"Here you go:\n```json\n{\"a\": {\"b\": 1}}\n```\nEnjoy.", "{\"a\": {\"b\": 1}}"},
      {"  \n {\"a\":1} \n", "{\"a\":1}"},
      {"  no braces  ", "no braces"},
      {" only { ", "only {"},
      {"} backwards {", "} backwards {"},
      {"{\"a\":1} and {\"b\":2}", "{\"a\":1} and {\"b\":2}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(extract_json_object(c.in), c.out);
  }
}

TEST(AnswerReaders, ReadPlansAndPagesStrictly) {
  // Every field of a plan may be absent, and an empty object reads as the default plan.
  const auto empty = read_plan_response("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, records::PlanResponse{});
  // The words before the brace are cut off before parsing. A planned page needs only its slug; the
  // other texts default to empty.
  const auto plan = read_plan_response(R"(Sure: {"new_pages":[{"slug":"x"}],"skip":false})");
  ASSERT_TRUE(plan.ok()) << plan.error_text();
  EXPECT_EQ(plan->new_pages, (std::vector<records::PlannedPage>{{"x", "", ""}}));

  const auto page = read_write_response(R"({"pages":[{"slug":"s","title":"T","body":"B"}]})");
  ASSERT_TRUE(page.ok()) << page.error_text();
  EXPECT_EQ(page->pages, (std::vector<records::WrittenPage>{{"s", "T", "", {}, "", "B"}}));

  // In turn: a page without a slug, a string where a boolean belongs, null (which is not the same
  // as absent), a key given twice, and text with no object in it.
  for (const char* bad : {R"({"new_pages":[{"title":"x"}]})", R"({"skip":"yes"})",
                          R"({"skip":null})", R"({"skip":true,"skip":false})", "no json"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_plan_response(bad).ok());
  }
  for (const char* bad :
       {R"({"pages":[{"slug":"s","body":"B"}]})", R"({"pages":[{"slug":"s","title":"T"}]})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_write_response(bad).ok());
  }
}

}  // namespace
}  // namespace quorbel::wiki
