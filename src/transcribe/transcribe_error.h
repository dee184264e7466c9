// The error of a transcription request, with the text the user sees and a debug form for
// logs. The user texts never show the carried transport message, status or body.
//
// Threads: plain values and pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "support/result.h"

namespace quorbel::transcribe {

struct NotSignedIn {
  bool operator==(const NotSignedIn&) const = default;
};
struct Unauthorized {
  bool operator==(const Unauthorized&) const = default;
};
struct Network {
  std::string message;  // the transport's or decoder's own text
  bool operator==(const Network&) const = default;
};
struct RateLimited {
  std::uint64_t retry_after_seconds = 60;
  bool operator==(const RateLimited&) const = default;
};
struct Api {
  std::uint16_t status = 0;
  std::string message;  // the answer's body
  bool operator==(const Api&) const = default;
};

using TranscribeError = std::variant<NotSignedIn, Unauthorized, Network, RateLimited, Api>;

// A transcription's value or its TranscribeError.
template <class T>
using TranscribeResult = Result<T, TranscribeError>;

// "not signed in", "session expired — sign in again", "couldn't reach Quorbel — check
// your connection", "rate limited; retry after 7s", "transcription service error —
// please try again".
std::string transcribe_error_text(const TranscribeError& error);

// For logs: `NotSignedIn`, `Network("timed out")`, `RateLimited { retry_after_seconds: 7 }`,
// `Api { status: 500, message: "boom" }`.
std::string transcribe_error_debug(const TranscribeError& error);

}  // namespace quorbel::transcribe
