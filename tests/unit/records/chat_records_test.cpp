/*
 * Checks the JSON exchanged with the chat and transcription services in both directions. One
 * template runs the same answers through four response types, since they share a shape and differ
 * only in the type names that reach error texts. The request tests then pin the exact compact text
 * of a ChatRequest and how chat_request_body puts it into an HTTP request without overriding a
 * content type already given.
 */
#include "records/chat_records.h"

#include <gtest/gtest.h>

#include "record_cases.h"
#include "records/json_write.h"

namespace quorbel::records {
namespace {

// Every module's declaration reads the same JSON; only the names in the texts differ.
template <class Resp>
void expect_chat_answers(const std::string& answer_name, const std::string& message_name) {
  using Choice = typename decltype(Resp::choices)::value_type;
  // Builds the expected answer by assigning fields, so it works for each Resp whatever its nested
  // types are called; Choice is taken from the element type of choices.
  auto resp = [](std::vector<std::string> contents) {
    Resp r;
    for (auto& c : contents) {
      Choice choice;
      choice.message.content = c;
      r.choices.push_back(choice);
    }
    return r;
  };
  // In array form the four opening brackets stand for the answer, its choices, one choice and its
  // message, which is why [[[[]]]] fails on the message at column 5. The \n in that input is a
  // JSON escape inside a raw string, while the expected value holds a real newline. Only the names
  // of the answer and the message vary between types; Choice is spelled the same in all four.
  testing::expect_reads<Resp>({
      {"no choices", R"({"choices":[]})", resp({}), ""},
      {"two choices with everything else ignored",
       R"({"id":"chatcmpl-1","object":"chat.completion","model":"llama-3.1-8b-instant",)"
       R"("choices":[{"index":0,"message":{"role":"assistant","content":"First"},"finish_reason":"stop"},)"
       R"({"index":1,"message":{"role":"assistant","content":"Second"},"logprobs":null}],)"
       R"("usage":{"prompt_tokens":10,"completion_tokens":2,"total_tokens":12}})",
       resp({"First", "Second"}), ""},
      {"array forms", R"([[[["a\nb"]]]])", resp({"a\nb"}), ""},
      {"no choices key", R"({"id":"x","model":"m"})", std::nullopt,
       "missing field `choices` at line 1 column 22"},
      {"a choice without message", R"({"choices":[{"index":0}]})", std::nullopt,
       "missing field `message` at line 1 column 23"},
      {"a message without content", R"({"choices":[{"message":{"role":"assistant"}}]})",
       std::nullopt, "missing field `content` at line 1 column 43"},
      {"content null", R"({"choices":[{"message":{"content":null}}]})", std::nullopt,
       "invalid type: null, expected a string at line 1 column 38"},
      {"a choice given as text", R"({"choices":["x"]})", std::nullopt,
       "invalid type: string \"x\", expected struct Choice at line 1 column 15"},
      {"the answer given as a number", "42", std::nullopt,
       "invalid type: integer `42`, expected struct " + answer_name + " at line 1 column 2"},
      {"the answer in an empty array", "[]", std::nullopt,
       "invalid length 0, expected struct " + answer_name + " with 1 element at line 1 column 2"},
      {"a message in an empty array", "[[[[]]]]", std::nullopt,
       "invalid length 0, expected struct " + message_name + " with 1 element at line 1 column 5"},
      {"text after the answer", R"({"choices":[]} {})", std::nullopt,
       "trailing characters at line 1 column 16"},
  });
}

// The names passed in must match the struct names in the error texts, so renaming a response type
// changes messages and breaks this test.
TEST(ChatRecords, EveryModulesAnswerReadsTheSameJsonUnderItsOwnNames) {
  {
    // The braces end the trace with its block, so a failure names one module and not those before
    // it.
    SCOPED_TRACE("wiki");
    expect_chat_answers<wiki::Resp>("Resp", "Msg");
  }
  {
    SCOPED_TRACE("notes");
    expect_chat_answers<notes::ChatResponse>("ChatResponse", "Msg");
  }
  {
    SCOPED_TRACE("cleanup");
    expect_chat_answers<cleanup::ChatResponse>("ChatResponse", "ResponseMessage");
  }
  {
    SCOPED_TRACE("language");
    expect_chat_answers<language::ChatResponse>("ChatResponse", "ResponseMessage");
  }
}

TEST(ChatRecords, TranscriptionAnswerNeedsItsText) {
  // The text key is required but may be empty: a silent recording gives a valid empty transcript,
  // while null or a missing key is an error.
  testing::expect_reads<GroqResponse>({
      {"empty transcript", R"({"text":""})", GroqResponse{""}, ""},
      {"further keys ignored", R"({"text":"Hello.","x_groq":{"id":"req_1"},"duration":3.2})",
       GroqResponse{"Hello."}, ""},
      {"array form", R"(["Hello."])", GroqResponse{"Hello."}, ""},
      {"text null", R"({"text":null})", std::nullopt,
       "invalid type: null, expected a string at line 1 column 12"},
      {"no text", R"({"segments":[]})", std::nullopt, "missing field `text` at line 1 column 15"},
      {"not JSON", "Internal Server Error", std::nullopt, "expected value at line 1 column 1"},
  });
}

TEST(ChatRecords, RequestIsWrittenCompactAtItsFloatWidth) {
  // The quotes and the newline must come out escaped, since either would break the JSON string if
  // written as is.
  const std::string instructions = "Fix the \"transcript\".\nKeep its words.";
  // The accented letter is two UTF-8 bytes that must pass through unchanged, and neither the angle
  // brackets nor the slash may be escaped.
  const std::string transcript = "<transcript>caf\xc3\xa9 ok</transcript>";
  struct Case {
    std::string name;
    ChatRequest request;
    std::string expected;
  };
  // Temperature is written as a 32-bit float: 0.2f widened to double first would print as
  // 0.20000000298023224. Zero keeps its fraction and stays 0.0. The expected user message is an
  // ordinary literal because \xc3 in a raw string would be four characters, not one byte.
  const Case cases[] = {
      {"clean-up request",
       ChatRequest{"llama-3.1-8b-instant", 0.0f, {{"system", instructions}, {"user", transcript}}},
       R"({"model":"llama-3.1-8b-instant","temperature":0.0,"messages":[)"
       R"({"role":"system","content":"Fix the \"transcript\".\nKeep its words."},)"
       "{\"role\":\"user\",\"content\":\"<transcript>caf\xc3\xa9 ok</transcript>\"}]}"},
      {"shortest f32 text", ChatRequest{"m", 0.2f, {}},
       R"({"model":"m","temperature":0.2,"messages":[]})"},
      {"a", ChatRequest{"m", 0.0f, {{"system", "a"}, {"user", "b"}}},
       R"({"model":"m","temperature":0.0,"messages":[{"role":"system","content":"a"},{"role":"user","content":"b"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_compact(c.request), c.expected);
  }
}

TEST(ChatRecords, BodyAddsAContentTypeOnlyWhenThereIsNone) {
  const ChatRequest body{"m", 0.0f, {{"user", "b"}}};
  const std::string text =
      R"({"model":"m","temperature":0.0,"messages":[{"role":"user","content":"b"}]})";
  struct Case {
    std::string name;
    http::Headers before;
    http::Headers after;
  };
  // The last case spells the header with capitals, so the check for an existing one has to ignore
  // case; otherwise a second content type would be added.
  const Case cases[] = {
      {"no headers", {}, {{"content-type", "application/json"}}},
      {"other headers untouched",
       {{"Authorization", "Bearer t"}},
       {{"Authorization", "Bearer t"}, {"content-type", "application/json"}}},
      {"an existing one stays",
       {{"Content-Type", "application/json; charset=utf-8"}, {"X-A", "1"}},
       {{"Content-Type", "application/json; charset=utf-8"}, {"X-A", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::Request request;
    request.method = "POST";
    request.headers = c.before;
    chat_request_body(request, body);
    EXPECT_EQ(request.headers, c.after);
    // get_if gives null when the body holds another alternative, so the assertion has to come
    // before the text is read.
    const auto* json = std::get_if<http::JsonBody>(&request.body);
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(json->text, text);
  }
}

}  // namespace
}  // namespace quorbel::records
