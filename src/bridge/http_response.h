// The caption bridge's answers: a fixed header block, lines ended by CR LF, then the
// JSON body.
//
//   HTTP/1.1 <status> <reason>
//   Access-Control-Allow-Origin: <origin>     only for a request with an allowed Origin
//   Vary: Origin
//   Access-Control-Allow-Methods: GET, POST, OPTIONS
//   Access-Control-Allow-Headers: content-type
//   Access-Control-Allow-Private-Network: true
//   Content-Type: application/json
//   Content-Length: <body bytes>
//   Connection: close
//
// The allowed origin is echoed instead of "*" so that no other web page can read what the
// bridge answers; the answer depends on the Origin, hence Vary.
//
// Threads: every function is pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorbel::bridge {

inline constexpr std::string_view kOkBody = R"({"ok":true})";
inline constexpr std::string_view kBadBody = R"({"error":"bad body"})";
inline constexpr std::string_view kNotFoundBody = R"({"error":"not found"})";
inline constexpr std::string_view kSaveFailedBody = R"({"error":"save failed"})";
inline constexpr std::string_view kTooLargeBody = R"({"error":"too large"})";

// 200 "OK", 204 "No Content", 400 "Bad Request", 403 "Forbidden", 404 "Not Found",
// 413 "Payload Too Large", 500 "Internal Server Error"; "OK" for any other number.
std::string_view reason_phrase(int status);

// The whole answer. `allow_origin` is the request's Origin when it is an allowed one.
std::string http_response_bytes(int status, std::string_view body,
                                std::optional<std::string_view> allow_origin);

}  // namespace quorbel::bridge
