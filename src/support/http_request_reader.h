// Reading the one request a connection to the program's loopback servers carries (the
// caption bridge, the sign-in callback): a step reader that takes the bytes as the socket
// hands them over, under a limit on the head (the request line and the header lines
// together) and a limit on the body (Content-Length bytes); and the request target's
// path and query.
//
// The head is read leniently, the same way for both servers: the request line is split
// at runs of Unicode white space into the method and the target (the rest is ignored);
// each header line is trimmed and known by the text before its first ":" in ASCII lower
// case; of the header lines only Content-Length, Origin and Host are kept. Nothing is
// percent-decoded but what query_param returns.
//
//   state         what it means                         what came next
//   Head          request line and header lines         the empty line, or the end of the
//                                                       stream: Body, Complete or
//                                                       BodyTooLarge; past the head limit:
//                                                       HeadTooLarge
//   Body          Content-Length bytes of body          all of them: Complete; the end of
//                                                       the stream: BodyCut
//   Complete      the whole request is in               (bytes after it are ignored)
//   HeadTooLarge  the head went past its limit          (the request is given up)
//   BodyTooLarge  the head is in; its Content-Length    (no byte of the body is read)
//                 is over the body limit
//   BodyCut       the stream ended inside the body      (the request is given up)
//
// Threads: the free functions are pure; a RequestReader belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorbel::net {

// What a server takes from a request's head.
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

struct RequestLimits {
  std::size_t head = 0;  // bytes of the request line and the header lines, line ends included
  std::uint64_t body = 0;
};

class RequestReader {
 public:
  enum class State { Head, Body, Complete, HeadTooLarge, BodyTooLarge, BodyCut };

  explicit RequestReader(RequestLimits limits) : limits_(limits), head_room_(limits.head) {}

  // Takes the next bytes of the stream, as far as the request needs them.
  void take(std::string_view bytes);
  // No more bytes come (the client ended its side, or the server reads no further): a
  // head still open ends with what came of it, its last piece counting as a whole line;
  // a body still open is cut.
  void end_of_stream();

  State state() const { return state_; }
  // The request line is in: ended by its line feed, or by the end of the stream.
  bool has_request_line() const { return !first_line_; }
  // The head has ended; head() is what it says.
  bool head_complete() const { return state_ != State::Head && state_ != State::HeadTooLarge; }
  // Bytes the head may still take before it is over its limit.
  std::size_t head_room() const { return head_room_; }
  const RequestHead& head() const { return head_; }
  const std::string& body() const { return body_; }
  // Why the request cannot be had, in the states HeadTooLarge ("request head over 16384
  // bytes") and BodyCut ("body ended after 2 of 10 bytes"); empty in the others.
  std::string failure() const;

 private:
  void end_line();
  void end_head();

  RequestLimits limits_;
  State state_ = State::Head;
  RequestHead head_;
  bool first_line_ = true;
  std::string line_;  // the line being read, its line feed included once it is in
  std::size_t head_room_;
  std::string body_;
};

// The target before its first "?" and after it (empty without "?").
struct SplitTarget {
  std::string_view path;
  std::string_view query;
};
SplitTarget split_target(std::string_view target);

// The value of the first "&"-separated piece of `query` whose key (the text before the
// piece's first "=") equals `name` byte for byte, as it is written (possibly empty);
// none without such a piece. Pieces without "=" are skipped.
std::optional<std::string_view> raw_query_param(std::string_view query, std::string_view name);

// raw_query_param of the target's query, decoded: "+" is a blank, "%XX" (two
// hexadecimal digits) the byte XX, any other "%" stays; ill-formed UTF-8 is replaced by
// U+FFFD. None when the target has no "?" or no piece matches.
std::optional<std::string> query_param(std::string_view target, std::string_view name);

}  // namespace quorbel::net
