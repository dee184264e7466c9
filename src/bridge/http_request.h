// Reading the caption bridge's requests: the request line, the few header lines the
// bridge looks at, the target's path and query. Pure text functions; the socket side is
// in bridge_connection.h.
//
// Threads: every function is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorbel::bridge {

// What the bridge takes from the request's head. Other header lines are ignored.
struct RequestHead {
  std::string method;  // empty when missing
  std::string target;  // empty when missing
  std::uint64_t content_length = 0;
  std::optional<std::string> origin;  // the value as received, trimmed
  std::optional<std::string> host;

  bool operator==(const RequestHead&) const = default;
};

// Splits the request line at runs of white space: the first word is the method, the
// second the target; the rest is ignored.
void read_request_line(std::string_view line, RequestHead& head);

// Takes one header line (its line break included or not). A later line of the same name
// replaces an earlier one. A Content-Length that is not an unsigned decimal number
// (optionally with a leading "+") or is too large for 64 bits counts as 0. Returns false
// for the line that ends the head (empty after trimming).
bool read_header_line(std::string_view line, RequestHead& head);

// The target before its first "?" and after it (empty without "?").
struct SplitTarget {
  std::string_view path;
  std::string_view query;
};
SplitTarget split_target(std::string_view target);

// The value of the first "&"-separated part of the query that starts with "id=" (what
// follows, possibly empty, not percent-decoded); none without such a part.
std::optional<std::string> query_id_param(std::string_view query);

}  // namespace quorbel::bridge
