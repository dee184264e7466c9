// The transcription request: a multipart form with the audio and the model's settings,
// POSTed to the backend's "/v1/transcribe" under the user's bearer token. The answer's
// status decides the result: the transcript (with an invented closing credit removed),
// or a TranscribeError. Nothing here logs; callers report failures in their own words.
//
// Threads: every call blocks its caller for up to the 60-second exchange and may be made
// from any thread; requests share nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/backend_client.h"
#include "support/http_client.h"
#include "support/result.h"
#include "transcribe/transcribe_error.h"

namespace quorbel::transcribe {

inline constexpr std::string_view kSpeechModel = "whisper-large-v3";
inline constexpr std::string_view kDurationHeader = "x-merlisk-duration-ms";
// The WAV file as the dictation and the meeting recorder send it.
inline constexpr std::string_view kWavFileName = "audio.wav";
inline constexpr std::string_view kWavMime = "audio/wav";
// The wait reported for a rate limit whose answer names no usable one.
inline constexpr std::uint64_t kDefaultRetryAfterSeconds = 60;

inline constexpr std::string_view kTranscribePath = "/v1/transcribe";

// The backend's "/v1/transcribe" through its client. The HTTP exchange is set up afresh
// by every request, so one that cannot be set up shows as a Network error of the request
// that needed it.
struct TranscribeEndpoint {
  const auth::BackendClient* backend = nullptr;  // never null; outlives the endpoint
  // The whole exchange: connecting, sending the body and receiving the whole answer.
  std::chrono::milliseconds timeout{60'000};
};

TranscribeEndpoint transcribe_endpoint(const auth::BackendClient& backend);

// The parts in order: "model", "response_format" ("json"), "temperature" ("0"), "file"
// (the audio with its file name and type), "language" (trimmed; left out when that is
// empty or exactly "auto") and "prompt" (as given; left out when blank).
http::MultipartBody transcribe_form(std::string audio, std::string_view file_name,
                                    std::string_view mime, std::string_view prompt,
                                    std::string_view language);

// The seconds of a "retry-after" value: visible ASCII (tabs allowed) that reads whole as
// an unsigned 64-bit decimal, "+" allowed in front; anything else, or no header, is 60.
std::uint64_t retry_after_seconds(std::optional<std::string_view> header_value);

// The transcript of a 2xx answer's body: its `text` through strip_trailing_hallucination;
// the reader's text when the body does not read.
Result<std::string> transcribe_answer_text(std::string_view body);

// Sends the audio (taken over) and maps the answer: an empty token is NotSignedIn before
// anything is sent; a request that cannot be formed or sent, or a MIME text that is no
// media type, is Network;
// 401 Unauthorized; 429 RateLimited; 2xx the `text` of the JSON answer through
// strip_trailing_hallucination (an unreadable answer is Network); any other status Api
// with the status and the answer's body. `duration_ms` 0 sends no duration header.
TranscribeResult<std::string> transcribe_request(const TranscribeEndpoint& endpoint,
                                                 std::string_view token, std::string audio,
                                                 std::string_view file_name, std::string_view mime,
                                                 std::string_view prompt, std::string_view language,
                                                 std::uint64_t duration_ms);

// transcribe_request with "audio.wav" as "audio/wav"; an Unauthorized answer makes one
// forced refresh of the session and one resend with the new token, whose result is
// returned whatever it is. A failed refresh gives Unauthorized. The refresh goes to the
// endpoint's backend's token source.
TranscribeResult<std::string> transcribe_with_refresh(TranscribeEndpoint endpoint,
                                                      std::string token, std::string wav,
                                                      std::string prompt, std::string language,
                                                      std::uint64_t duration_ms);

}  // namespace quorbel::transcribe
