// Meeting notes from the language model: one request to the backend's "/v1/notes" with a
// meeting's transcript, and the reading of the model's answer into `MeetingNotes`. The
// recorder asks for notes at the end of every meeting; the regenerate command asks again
// for a stored one.
//
// Nothing here logs: the transcript and the answer are the user's words.
//
// Threads: every call blocks its caller for up to the 90-second exchange and may be made
// from any thread; requests share nothing.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "auth/backend_client.h"
#include "records/meeting_records.h"
#include "support/result.h"

namespace quorbel::notes {

inline constexpr std::string_view kNotesModel = "llama-3.3-70b-versatile";
inline constexpr int kNotesMaxTokens = 1600;
inline constexpr std::chrono::seconds kNotesTimeout{90};
inline constexpr std::size_t kTranscriptLimit = 100'000;
inline constexpr std::size_t kTranscriptHead = 30'000;

// The model's instructions: labels, language, the JSON shape and its rules.
std::string_view notes_system_prompt();

// The request body: members in ascending name order (max_tokens, messages, model,
// response_format, temperature); the user message is `transcript` as given.
std::string notes_request_body(std::string_view transcript);

// Notes of a transcript: the access token of the backend's session (its failure's text
// is the error), then notes_request_with_token.
Result<records::MeetingNotes> meeting_notes_request(const auth::BackendClient& backend,
                                                    std::string_view transcript);

// The request under a token already held. Errors: "transcript is empty", "error sending
// request for url (<url>)" (also for an address that makes no URL, which is not sent),
// "notes API <status>: <body>", "error decoding response body", and those of
// parse_notes_json.
Result<records::MeetingNotes> notes_request_with_token(const auth::BackendClient& backend,
                                                       std::string_view token,
                                                       std::string_view transcript);

// The notes object inside the model's text: trimmed, cut to the first "{" and the last
// "}" after it, read as `MeetingNotes`. Errors: "could not parse notes JSON: <reader's
// text>", "notes JSON was empty" (title and tldr both blank).
Result<records::MeetingNotes> parse_notes_json(std::string_view content);

}  // namespace quorbel::notes
