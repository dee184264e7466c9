// Percent-encoding (RFC 3986), the one codec of the program: the encoder that writes a
// value into an address the program builds (a sign-in's redirect, a query parameter), and
// the decoder that reads a path or query a loopback server or the asset table was given.
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace quorbel::net {

// Each byte of the UTF-8 text kept when it is an ASCII letter or digit or one of "-._~",
// else "%XX" in upper-case hexadecimal.
std::string percent_encode(std::string_view text);

// How "+" reads in a percent-encoded text: as itself (a path), or as a blank (the form
// encoding of a query).
enum class PlusSign { Kept, Blank };

// "%XX" (two hexadecimal digits) becomes the byte XX; any other "%" stays as it is.
std::string percent_decode(std::string_view text, PlusSign plus = PlusSign::Kept);

}  // namespace quorbel::net
