/*
 * Sends a recording to the transcription service and gives back its text or a TranscribeError.
 * transcribe_with_refresh makes a first attempt through transcribe_request and, on Unauthorized
 * alone, refreshes the session and tries once more. transcribe_request rejects an empty token or a
 * malformed media type before any traffic, posts the multipart form with transcribe_answer_text as
 * the decoder, and sorts a failure by its kind and status.
 */
#include "transcribe/transcribe_request.h"

#include <utility>

#include "auth/access_token.h"
#include "records/chat_records.h"
#include "records/json_read.h"
#include "support/text.h"
#include "transcribe/trailing_hallucination.h"

namespace quorbel::transcribe {
namespace {

// RFC 9110 token characters.
bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::size_t skip_token(std::string_view s, std::size_t i) {
  while (i < s.size() && is_tchar(s[i])) ++i;
  // Equal to the starting index when no token is there, which is how is_media_type detects an
  // empty name, subtype or value.
  return i;
}

std::size_t skip_blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

// type "/" subtype *( OWS ";" OWS name "=" ( token / quoted-string ) ).
bool is_media_type(std::string_view s) {
  // For "audio/wav" the first token ends at 5, on the slash, the subtype runs from 6 to 9, and the
  // loop accepts at the end of the text. "audio/" fails on its empty subtype.
  std::size_t i = skip_token(s, 0);
  if (i == 0 || i >= s.size() || s[i] != '/') return false;
  const std::size_t sub = i + 1;
  i = skip_token(s, sub);
  if (i == sub) return false;
  while (true) {
    i = skip_blanks(s, i);
    if (i == s.size()) return true;
    if (s[i] != ';') return false;
    i = skip_blanks(s, i + 1);
    const std::size_t name = i;
    i = skip_token(s, name);
    if (i == name || i >= s.size() || s[i] != '=') return false;
    ++i;
    if (i < s.size() && s[i] == '"') {
      ++i;
      while (i < s.size() && s[i] != '"') {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // value. If the text ends on the backslash, i lands one past the size, which the >= test
        // below still catches.
        if (s[i] == '\\') ++i;
        ++i;
      }
      if (i >= s.size()) return false;
      ++i;
    } else {
      const std::size_t value = i;
      i = skip_token(s, value);
      if (i == value) return false;
    }
  }
}

}  // namespace

TranscribeEndpoint transcribe_endpoint(const auth::BackendClient& backend) {
  TranscribeEndpoint endpoint;
  // Only the address is stored, so the backend must outlive the endpoint.
  endpoint.backend = &backend;
  return endpoint;
}

http::MultipartBody transcribe_form(std::string audio, std::string_view file_name,
                                    std::string_view mime, std::string_view prompt,
                                    std::string_view language) {
  http::MultipartBody form;
  // At most six parts: four fixed ones, then a language and a prompt when there is one to send.
  form.parts.reserve(6);
  form.parts.push_back({"model", std::string(kSpeechModel), std::nullopt, std::nullopt});
  form.parts.push_back({"response_format", "json", std::nullopt, std::nullopt});
  form.parts.push_back({"temperature", "0", std::nullopt, std::nullopt});
  form.parts.push_back({"file", std::move(audio), std::string(file_name), std::string(mime)});
  std::string lang = text::trim(language);
  if (!lang.empty() && lang != "auto") {
    form.parts.push_back({"language", std::move(lang), std::nullopt, std::nullopt});
  }
  // Trimming only tests for blankness; the prompt itself is sent untouched.
  if (!text::trim(prompt).empty()) {
    form.parts.push_back({"prompt", std::string(prompt), std::nullopt, std::nullopt});
  }
  return form;
}

// Accepts a whole number of seconds with at most one leading plus: "+7" gives 7, while "++7", " 7"
// and the HTTP date form give the default.
std::uint64_t retry_after_seconds(std::optional<std::string_view> header_value) {
  if (!header_value) return kDefaultRetryAfterSeconds;
  std::string_view v = *header_value;
  for (const char c : v) {
    const auto b = static_cast<unsigned char>(c);
    if (!(b == '\t' || (b >= 0x20 && b < 0x7F))) return kDefaultRetryAfterSeconds;
  }
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return kDefaultRetryAfterSeconds;
  std::uint64_t n = 0;
  for (const char c : v) {
    if (c < '0' || c > '9') return kDefaultRetryAfterSeconds;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so n cannot wrap: 18446744073709551615 is still accepted, and one
    // more gives the default.
    if (n > (UINT64_MAX - digit) / 10) return kDefaultRetryAfterSeconds;
    n = n * 10 + digit;
  }
  return n;
}

TranscribeResult<std::string> transcribe_request(const TranscribeEndpoint& endpoint,
                                                 std::string_view token, std::string audio,
                                                 std::string_view file_name, std::string_view mime,
                                                 std::string_view prompt, std::string_view language,
                                                 std::uint64_t duration_ms) {
  if (token.empty()) return NotSignedIn{};
  if (!is_media_type(mime)) {
    return Network{"invalid media type: " + std::string(mime)};
  }

  auth::BackendCall call{
      .api = "transcription API",
      .path = std::string(kTranscribePath),
      .token = token,
      .body = transcribe_form(std::move(audio), file_name, mime, prompt, language),
      .timeout = endpoint.timeout};
  if (duration_ms != 0) {
    call.headers.emplace_back(std::string(kDurationHeader), std::to_string(duration_ms));
  }
  auto text = endpoint.backend->post_for<std::string>(std::move(call), transcribe_answer_text);
  if (text.ok()) return std::move(text).value();

  const auth::BackendFailure& failure = text.error();
  // The answer is looked at only for a failure of kind Status; the other kinds become Network with
  // their own text.
  if (failure.kind != auth::BackendFailure::Kind::Status) return Network{failure.text};
  const http::Response& answer = failure.answer;
  if (answer.status == 401) return Unauthorized{};
  if (answer.status == 429) return RateLimited{retry_after_seconds(answer.header("retry-after"))};
  return Api{static_cast<std::uint16_t>(answer.status), answer.body};
}

Result<std::string> transcribe_answer_text(std::string_view body) {
  auto decoded = records::read_json<records::GroqResponse>(body);
  if (!decoded.ok()) return decoded.error();
  // Cut while decoding, so the worker's clean-up and silence check get the text without the
  // credit. "Thanks for watching!" alone comes out empty.
  return strip_trailing_hallucination(decoded->text);
}

TranscribeResult<std::string> transcribe_with_refresh(TranscribeEndpoint endpoint,
                                                      std::string token, std::string wav,
                                                      std::string prompt, std::string language,
                                                      std::uint64_t duration_ms) {
  // The one copy of the audio: the original is kept for a resend.
  auto first = transcribe_request(endpoint, token, wav, kWavFileName, kWavMime, prompt, language,
                                  duration_ms);
  // Other failures come back at once, as a new token would not cure them.
  if (first.ok() || !std::holds_alternative<Unauthorized>(first.error())) return first;

  auto fresh = auth::refresh_session(endpoint.backend->tokens());
  // The reason for the failed refresh is dropped; the caller sees the same Unauthorized as from
  // the first attempt.
  if (!fresh.ok()) return Unauthorized{};
  // The last use of the WAV, hence the move. A second 401 is returned as it is, so there are at
  // most two attempts.
  return transcribe_request(endpoint, fresh.value(), std::move(wav), kWavFileName, kWavMime, prompt,
                            language, duration_ms);
}

}  // namespace quorbel::transcribe
