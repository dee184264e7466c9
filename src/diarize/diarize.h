// Diarization: the recorded system audio of a meeting goes to the backend's
// "/v1/diarize", which answers with that audio's transcript split by speaker; those lines
// replace the meeting's single-speaker "others" lines.
//
// The system-audio file grows by 32,000 bytes a second (about 230 MB for two hours), so
// the WAV is never built in memory: the request streams a 44-byte header and then the
// file in chunks.
//
// Threads: every call blocks its caller (the request for up to 1,800 seconds) and may be
// made from any thread; nothing is shared.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "auth/backend_client.h"
#include "framework/page_events.h"
#include "records/meeting_records.h"
#include "support/http_client.h"
#include "support/result.h"

namespace quorbel::diarize {

inline constexpr std::chrono::seconds kDiarizeTimeout{1800};
inline constexpr std::string_view kDurationHeader = "x-merlisk-duration-ms";
// The largest data length whose RIFF size (length + 36) fits in 32 bits.
inline constexpr std::uint64_t kLargestWavData = 4'294'967'259;

// "/v1/diarize", with "?language=" and the percent-encoded language unless the language
// is empty or exactly "auto".
std::string diarize_path(std::string_view language);

// The 44-byte header of a 16 kHz mono 16-bit PCM WAV holding `data_length` bytes
// (at most kLargestWavData).
std::string diarize_wav_header(std::uint64_t data_length);

// The WAV of a raw system-audio file, read while it is sent: the header, then the file
// as it is. Errors: the file system's text, "recording too large to diarize".
Result<http::StreamBody> diarize_wav_body(const std::filesystem::path& pcm_path);

// The segments of a 2xx answer's trimmed body. Errors: "diarize response parse failed:
// <reader's text>", "diarization failed: <the answer's error>".
Result<std::vector<records::Segment>> diarize_answer_segments(std::string_view body);

// POSTs the WAV under the token with the duration header. Errors: the backend client's
// text, "diarize API <status>: <first 300 characters of the trimmed body>", "diarize
// response parse failed: <reader's text>", "diarization failed: <the answer's error>".
Result<std::vector<records::Segment>> diarize_request(const auth::BackendClient& backend,
                                                      std::string_view token, http::StreamBody wav,
                                                      std::string_view language,
                                                      std::uint64_t duration_ms);

// The step at the end of a meeting: sends "meeting-status" "speakers", diarizes the file
// under a token of the backend's session and, when the answer has segments, replaces
// every segment whose speaker is not "you" with them (stable by time, the microphone's
// first at equal times) and sends "meeting-transcript". Any failure, or an answer without segments,
// keeps `segments` as they are and logs a warning.
void diarize_segments(const PageEvents& events, const auth::BackendClient& backend,
                      const std::filesystem::path& pcm_path, std::string_view language,
                      std::vector<records::Segment>& segments);

}  // namespace quorbel::diarize
