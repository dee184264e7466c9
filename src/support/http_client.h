// The program's one HTTP client: a blocking request/answer exchange with a total
// time-out, over plain or TLS connections. The types are ours so that callers never see
// the library underneath; only http_client.cpp knows it.
//
// Thread-safe: any number of threads may call `send` at the same time; each call uses
// its own connection and shares nothing with the others.
//
// What the client never does: send "Expect: 100-continue", skip TLS certificate or host
// checks, follow a redirect unless asked, raise signals, or log a request's headers or
// body (they carry tokens).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/result.h"

namespace quorbel::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A body of bytes sent as they are, with its content type.
struct RawBody {
  std::string bytes;
  std::string content_type;
};

// A JSON document already written as text; sent as "application/json".
struct JsonBody {
  std::string text;
};

// One part of a multipart/form-data body. A part without a file name is a plain form
// field; `content_type` is sent only when set.
struct Part {
  std::string name;
  std::string value;  // the field's text or the file's bytes
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
};

// A multipart/form-data body; parts go on the wire in this order, with a boundary the
// client chooses.
struct MultipartBody {
  std::vector<Part> parts;
};

// A body read piece by piece while it is sent, for uploads too large to hold in memory.
// `read` fills up to `max` bytes of `buffer` and gives how many it wrote, or an error
// text, which ends the request with that text. It must give exactly `size` bytes in all.
struct StreamBody {
  std::uint64_t size = 0;
  std::string content_type;
  std::function<Result<std::size_t>(char* buffer, std::size_t max)> read;
};

using Body = std::variant<std::monostate, RawBody, JsonBody, MultipartBody, StreamBody>;

inline constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent in this order. For raw and JSON bodies a Content-Type given here replaces the
  // one the body implies; a multipart body's type carries its boundary, so set none.
  // An "Expect" header is never sent.
  Headers headers;
  Body body;
  // Total time for the whole exchange: connecting, sending the body and receiving the
  // whole answer. Zero means no limit.
  std::chrono::milliseconds timeout{0};
  bool follow_redirects = false;
  // Largest answer body accepted; a longer one fails the request.
  std::size_t max_body = kUnlimited;
};

struct Response {
  long status = 0;
  // The answer's header lines in the order received, names as written by the server.
  // After followed redirects only the last answer's headers are kept.
  Headers headers;
  std::string body;

  // The value of the first header of that name, compared without regard to ASCII case;
  // it points into `headers`.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Performs the exchange. A transport failure (no connection, TLS failure, time-out,
// unusable address) gives the transport's own error text, for example "Couldn't connect
// to server"; a body longer than `max_body` gives "response body exceeds N bytes". Any
// HTTP status, 4xx and 5xx included, is a successful exchange.
//
// Requests whose method, header names or values, content types or multipart part names
// hold CR, LF or NUL are refused before anything is sent, so that no caller-supplied
// text can add header lines. Multipart file names have '"', CR and LF written as %22,
// %0D and %0A.
Result<Response> send(const Request& request);

}  // namespace quorbel::http
