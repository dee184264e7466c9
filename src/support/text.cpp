/*
 * Works on UTF-8 byte views through one decoder that turns whatever bytes it meets into a code
 * point, a length of at least one byte and a verdict on whether they were well formed. The loops
 * that walk text advance by that length, so broken input neither stalls them nor ends them early.
 * Runs of ASCII are handled bytewise, and the Unicode helpers are asked only about other
 * characters. The cutting functions look mainly at the continuation-byte pattern, and return
 * offsets or views into the caller's bytes rather than copies. No state is kept between calls.
 */
#include "support/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "support/unicode_properties.h"

namespace quorbel::text {
namespace {

// The flag is needed because U+FFFD may also stand in the text as a genuine character, so the
// value alone cannot tell bad bytes from good ones.
struct Decoded {
  CodePoint cp;
  bool well_formed;
};

// The well-formed byte sequences of UTF-8 (Unicode, table 3-7). The second byte's range
// depends on the lead byte; that is what rules out overlong forms, surrogates and
// values above U+10FFFF.
Decoded decode(std::string_view s, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  // Read before any bounds check, so i must lie inside the text.
  const unsigned char b0 = p[i];
  if (b0 < 0x80) return {{b0, i, 1}, true};
  std::size_t need = 0;
  char32_t value = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  // C0 and C1 are left out because they could only spell values below 0x80, which have a one-byte
  // form.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0Fu;
    // After E0 a second byte below A0 would give a value under 0x800; after ED one above 9F would
    // give a surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // A stray continuation byte, C0, C1 or F5 to FF: one byte is consumed and decoding resumes at
    // the next.
    return {{kReplacement, i, 1}, false};
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (i + len >= n) return {{kReplacement, i, len}, false};
    const unsigned char b = p[i + len];
    // The offending byte is not counted, since it may start a character itself: E2 82 41 yields
    // one U+FFFD of length 2, then "A".
    if (b < lo || b > hi) return {{kReplacement, i, len}, false};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (b & 0x3Fu);
    ++len;
    // Only the second byte can have a narrowed range; later ones take the full 80 to BF.
    lo = 0x80;
    hi = 0xBF;
  }
  return {{value, i, len}, true};
}

// Length of the leading run of ASCII bytes, eight at a time.
std::size_t ascii_prefix(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  for (; i + 8 <= n; i += 8) {
    // Copied with memcpy because the view may start at an address not aligned for a 64-bit read.
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // The mask tests the top bit of all eight bytes, whatever the byte order. The loop below then
    // finds the exact byte, and also covers a tail shorter than eight.
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

bool ascii_white_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string to_lower(std::string_view utf8) {
  const std::size_t ascii = ascii_prefix(utf8);
  std::string out(utf8);
  for (std::size_t i = 0; i < ascii; ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  if (ascii == utf8.size()) return out;

  // Capital sigma is the one letter whose lower case in the root locale depends on its
  // neighbours (final "ς" or "σ"); such text goes through the library whole.
  if (utf8.find("\xCE\xA3", ascii) != std::string_view::npos) {
    // The whole text is passed, not just the part after the ASCII prefix, because letters before
    // the sigma decide its form.
    return unicode::lower_with_final_sigma(utf8);
  }

  // Everywhere else the full mapping is the simple one-to-one mapping, except for
  // U+0130, which becomes "i" and a combining dot above. The tests hold this against
  // the library for every code point.
  out.resize(ascii);
  // The rest is rebuilt rather than changed in place, as a lower-case form can differ in byte
  // length: U+0130 takes two bytes, its replacement three.
  std::size_t i = ascii;
  while (i < utf8.size()) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
      ++i;
      continue;
    }
    const Decoded d = decode(utf8, i);
    if (!d.well_formed) {
      out.append(utf8.substr(i, d.cp.length));  // kept as it is
    } else if (d.cp.value == 0x130) {
      out += "i\xCC\x87";
    } else {
      append_utf8(out, unicode::simple_lower(d.cp.value));
    }
    i += d.cp.length;
  }
  return out;
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return unicode::alphabetic(c);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return unicode::numeric(c);
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return ascii_white_space(static_cast<unsigned char>(c));
  return unicode::white_space(c);
}

CodePoint decode_at(std::string_view text, std::size_t offset) { return decode(text, offset).cp; }

std::size_t code_point_count(std::string_view utf8) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t ascii = ascii_prefix(utf8.substr(i));
    count += ascii;
    i += ascii;
    if (i < utf8.size()) {
      i += decode(utf8, i).cp.length;
      ++count;
    }
  }
  return count;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    i += ascii_prefix(bytes.substr(i));
    if (i >= bytes.size()) break;
    const Decoded d = decode(bytes, i);
    if (!d.well_formed) return false;
    i += d.cp.length;
  }
  return true;
}

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t* invalid_len) {
  const Decoded d = decode(bytes, 0);
  // On success *invalid_len is left untouched, so callers may read it only after a result of 0.
  if (d.well_formed) return d.cp.length;
  *invalid_len = d.cp.length;
  return 0;
}

std::string repair_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Only a starting guess: a single bad byte grows to the three bytes of U+FFFD, so the string may
  // still have to reallocate.
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Decoded d = decode(bytes, i);
    if (d.well_formed) {
      out.append(bytes.substr(i, d.cp.length));
    } else {
      append_utf8(out, kReplacement);
    }
    i += d.cp.length;
  }
  return out;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view trim_view(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    const CodePoint cp = decode_at(utf8, begin);
    // An ill-formed sequence decodes to U+FFFD, which is not white space, so trimming stops there
    // and keeps the bytes.
    if (!is_white_space(cp.value)) break;
    begin += cp.length;
  }
  std::size_t end = utf8.size();
  while (end > begin) {
    const unsigned char last = static_cast<unsigned char>(utf8[end - 1]);
    if (last < 0x80) {
      if (!ascii_white_space(last)) break;
      --end;
      continue;
    }
    // Step back over continuation bytes to the start of the last character; a
    // character counts only if its decoding ends exactly at `end`.
    std::size_t start = end - 1;
    // Four bytes is the longest character, so the search goes back at most three from the last
    // byte. For "a" followed by E3 80 80 (U+3000) it stops at E3, and the text is cut to "a".
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) {
      --start;
    }
    const Decoded d = decode(utf8.substr(0, end), start);
    if (!d.well_formed || start + d.cp.length != end || !is_white_space(d.cp.value)) break;
    end = start;
  }
  return utf8.substr(begin, end - begin);
}

std::string trim(std::string_view utf8) { return std::string(trim_view(utf8)); }

namespace {
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::size_t boundary_at_or_before(std::string_view utf8, std::size_t offset) {
  if (offset >= utf8.size()) return utf8.size();
  while (offset > 0 && is_continuation(utf8[offset])) --offset;
  // With C3 A9 and offset 1 this gives 0, where boundary_at_or_after gives 2.
  return offset;
}

std::size_t boundary_at_or_after(std::string_view utf8, std::size_t offset) {
  while (offset < utf8.size() && is_continuation(utf8[offset])) ++offset;
  return offset < utf8.size() ? offset : utf8.size();
}

std::string_view first_code_points(std::string_view utf8, std::size_t n) {
  std::size_t count = 0;
  for (const CodePoint cp : CodePoints(utf8)) {
    // The character after the first n supplies the cut, so n = 0 gives an empty view, and a text
    // of exactly n characters falls through to the whole.
    if (count == n) return utf8.substr(0, cp.offset);
    ++count;
  }
  return utf8;
}

std::string_view without_cut_tail(std::string_view utf8) {
  const std::size_t size = utf8.size();
  // A cut character lacks at least one of at most four bytes, so its lead is among the last three.
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
    const std::size_t at = size - back;
    if (is_continuation(utf8[at])) continue;  // look further back for the lead byte
    const auto lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0xC2 || lead > 0xF4) return utf8;  // ASCII, or a byte that starts nothing
    std::size_t invalid = 0;
    if (utf8_sequence_length(utf8.substr(at), &invalid) != 0) return utf8;  // whole
    // A cut leaves a well-formed beginning that runs into the end; any other
    // ill-formed tail is the text's own and stays.
    return invalid == back ? utf8.substr(0, at) : utf8;
  }
  return utf8;
}

std::size_t word_count(std::string_view utf8) {
  std::size_t words = 0;
  bool in_word = false;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    bool space = false;
    std::size_t len = 1;
    if (b < 0x80) {
      space = b == ' ' || (b >= '\t' && b <= '\r');  // the ASCII White_Space characters
    } else {
      const CodePoint cp = decode_at(utf8, i);
      len = cp.length;
      space = is_white_space(cp.value);
    }
    // A word is counted at its first character, so repeated or trailing white space adds nothing.
    if (!space && !in_word) ++words;
    in_word = !space;
    i += len;
  }
  return words;
}

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: no character yields more UTF-16 units than it has bytes.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const CodePoint cp = decode_at(utf8, i);
    if (cp.value >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten 0x200 give DE00.
      const char32_t v = cp.value - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      // Never a lone surrogate, because the decoder rejects encoded surrogates.
      out.push_back(static_cast<char16_t>(cp.value));
    }
    i += cp.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Replaced before the length is chosen, so what is appended is always well formed.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // The lead byte carries the bits above the low six: U+00E9 becomes C3 A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace quorbel::text
