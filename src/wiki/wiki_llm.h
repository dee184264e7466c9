// The wiki's one way to the language model: a chat request to the backend's
// "/v1/notes" asking for a JSON-object answer, with its own back-off after "too many
// requests"; and the readers of the two answers the ingest asks for (the plan and the
// pages to write), which first cut the JSON object out of the model's text.
//
// Threads: any thread; calls share nothing. A call blocks its caller for up to four
// exchanges of 120 s each plus the back-off waits, which go through the caller's sleeper.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "auth/backend_client.h"
#include "records/wiki_records.h"
#include "support/result.h"

namespace quorbel::wiki {

inline constexpr std::string_view kWikiModel = "llama-3.3-70b-versatile";
inline constexpr std::chrono::milliseconds kWikiCallTimeout{120'000};
inline constexpr int kWikiRetryLimit = 3;  // retries after a 429, so four requests at most
inline constexpr std::string_view kWikiCallStopped = "wiki call stopped";

// Waits the given time; false when the wait was cut short because the caller is
// stopping (the call then ends with kWikiCallStopped).
using Sleeper = std::function<bool(std::chrono::milliseconds)>;

// The request body: compact, keys in ascending order at every level.
std::string wiki_request_body(std::string_view system_prompt, std::string_view user_prompt,
                              std::uint32_t max_tokens);

// The first choice's content (possibly empty; "" when there are no choices), asked of
// `backend`. After a 429 it waits 20, 40, then 60 s and asks again; a fourth 429 or any
// other status outside 2xx ends with "wiki API <status> <phrase>: <body>". A token that
// is not a visible-ASCII header value, or a base address that makes no http or https URL
// with a host, ends with "builder error" before anything is sent; no answer with "error
// sending request for url (<url>)"; an unreadable 2xx body with "error decoding response
// body".
Result<std::string> wiki_llm_call(const auth::BackendClient& backend, std::string_view token,
                                  std::string_view system_prompt, std::string_view user_prompt,
                                  std::uint32_t max_tokens, const Sleeper& sleep);

// The text from the first "{" to the last "}" of the trimmed answer, or the trimmed
// answer when there is no such pair. A view into `answer`.
std::string_view extract_json_object(std::string_view answer);

// The answers read by the strict record reader from extract_json_object of the model's
// text; an error carries the reader's message.
Result<records::PlanResponse> read_plan_response(std::string_view answer);
Result<records::WriteResponse> read_write_response(std::string_view answer);

}  // namespace quorbel::wiki
