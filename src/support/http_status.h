// Standard reason phrases of HTTP status codes (the IANA status code registry), for
// messages such as "HTTP 404 Not Found". Independent of what a server wrote on its
// status line. Thread-safe: pure functions over a constant table.
#pragma once

#include <string>
#include <string_view>

namespace quorbel::http {

// The registered phrase of `status` ("Not Found", "Too Many Requests"), or
// "<unknown status code>" for a code without one.
std::string_view reason_phrase(long status);

// The phrase `status` had before RFC 9110 renamed it (413 "Payload Too Large", 422
// "Unprocessable Entity"), else reason_phrase's: for servers whose fixed answers their
// peers have always been sent under the older names.
std::string_view former_reason_phrase(long status);

// The code, a blank and its phrase: "503 Service Unavailable", "599 <unknown status code>".
std::string status_text(long status);

}  // namespace quorbel::http
