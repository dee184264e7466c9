/*
 * Posts a chat request through the backend client and returns the first choice's text; the two
 * readers then cut the JSON object out of such text and parse it into a record. Calling and
 * reading are separate steps joined by the caller, so text that is not valid JSON fails in a
 * reader, not in the call. The retry count lives inside one call, so calls do not affect each
 * other's back-off.
 */
#include "wiki/wiki_llm.h"

#include <nlohmann/json.hpp>

#include "records/chat_records.h"
#include "records/json_read.h"
#include "support/log.h"
#include "support/text.h"

namespace quorbel::wiki {
namespace {

constexpr std::string_view kTarget = "merlisk::wiki";

}  // namespace

std::string wiki_request_body(std::string_view system_prompt, std::string_view user_prompt,
                              std::uint32_t max_tokens) {
  // nlohmann::json keeps object keys sorted, which is the order this body is written in.
  nlohmann::json body;
  body["max_tokens"] = max_tokens;
  body["messages"] = nlohmann::json::array({
      {{"content", system_prompt}, {"role", "system"}},
      {{"content", user_prompt}, {"role", "user"}},
  });
  body["model"] = kWikiModel;
  body["response_format"] = {{"type", "json_object"}};
  body["temperature"] = 0.3;
  return auth::json_body(body).text;
}

Result<std::string> wiki_llm_call(const auth::BackendClient& backend, std::string_view token,
                                  std::string_view system_prompt, std::string_view user_prompt,
                                  std::uint32_t max_tokens, const Sleeper& sleep) {
  // Serialised once before the loop, so each retry sends the same body.
  const std::string body = wiki_request_body(system_prompt, user_prompt, max_tokens);
  int retries = 0;
  for (;;) {
    auto answer = backend.post_for<records::wiki::Resp>({.api = "wiki API",
                                                         .path = "/v1/notes",
                                                         .token = token,
                                                         .body = http::JsonBody{body},
                                                         .timeout = kWikiCallTimeout});
    if (answer.ok()) {
      // No choices counts as success with empty text; front() on an empty list would be undefined.
      if (answer->choices.empty()) return std::string();
      return std::move(answer->choices.front().message.content);
    }
    const auth::BackendFailure& failure = answer.error();
    // Only a 429 with retries left loops; other failures, and a 429 once retries is 3, reach the
    // error return below.
    if (failure.kind == auth::BackendFailure::Kind::Status && failure.answer.status == 429 &&
        retries < kWikiRetryLimit) {
      // Counted before the wait, which multiplies by it: the first wait is 20'000 ms * 1, not
      // zero.
      ++retries;
      log::debug(kTarget, "wiki LLM rate-limited; backing off", {{"attempt", retries}});
      if (!sleep(std::chrono::milliseconds(20'000) * retries)) {
        return error(std::string(kWikiCallStopped));
      }
      continue;
    }
    // The outermost message alone, as the user and the log see it.
    return error(auth::outermost_text(failure));
  }
}

std::string_view extract_json_object(std::string_view answer) {
  const std::string_view trimmed = text::trim_view(answer);
  const std::size_t open = trimmed.find('{');
  const std::size_t close = trimmed.rfind('}');
  // With "} {" open is 2 and close is 0, so the unsigned length below would wrap round.
  if (open == std::string_view::npos || close == std::string_view::npos || open > close) {
    return trimmed;
  }
  // For `Sure: {"a":1} ok` open is 6 and close is 12, giving the 7 characters `{"a":1}`.
  return trimmed.substr(open, close - open + 1);
}

Result<records::PlanResponse> read_plan_response(std::string_view answer) {
  return records::read_json<records::PlanResponse>(extract_json_object(answer));
}

Result<records::WriteResponse> read_write_response(std::string_view answer) {
  return records::read_json<records::WriteResponse>(extract_json_object(answer));
}

}  // namespace quorbel::wiki
