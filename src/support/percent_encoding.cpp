#include "support/percent_encoding.h"

// Written here rather than taken from libcurl's curl_easy_escape and curl_easy_unescape,
// whose rules are the same: the asset table and the sign-in build on every platform, and
// the Windows build has no libcurl.

namespace quorbel::net {
namespace {

bool hex_value(char c, unsigned& out) {
  if (c >= '0' && c <= '9') {
    out = static_cast<unsigned>(c - '0');
  } else if (c >= 'a' && c <= 'f') {
    out = static_cast<unsigned>(c - 'a' + 10);
  } else if (c >= 'A' && c <= 'F') {
    out = static_cast<unsigned>(c - 'A' + 10);
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    const bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                      b == '-' || b == '.' || b == '_' || b == '~';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::string percent_decode(std::string_view text, PlusSign plus) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    unsigned hi = 0;
    unsigned lo = 0;
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1], hi) &&
        hex_value(text[i + 2], lo)) {
      bytes += static_cast<char>((hi << 4) | lo);
      i += 2;
    } else {
      bytes += c == '+' && plus == PlusSign::Blank ? ' ' : c;
    }
  }
  return bytes;
}

}  // namespace quorbel::net
