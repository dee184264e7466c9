// Writing the answers of the program's loopback servers (the caption bridge, the
// sign-in callback): the status line, the server's header lines in its order, the body's
// length, then the body, every line ended by CR LF.
//
//   HTTP/1.1 <status> <reason>
//   <name>: <value>                 each of `headers`, in order
//   Content-Length: <body bytes>
//   Connection: close               only with `close`
//                                   the empty line
//   <body>
//
// Threads: pure.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorbel::net {

struct HeaderField {
  std::string_view name;
  std::string_view value;
};

struct Response {
  int status = 200;
  std::string_view reason = "OK";
  std::span<const HeaderField> headers;  // the lines before Content-Length
  std::string_view body;
  bool close = true;
};

// The whole answer, as it goes on the wire.
std::string response_bytes(const Response& response);

}  // namespace quorbel::net
