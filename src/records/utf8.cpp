/*
 * Checks UTF-8 one sequence at a time: the first byte fixes the length and the range of the second
 * byte, and later bytes must be 0x80 to 0xBF. The whole-text check walks from sequence to sequence
 * and stops at the first invalid one.
 */
#include "records/utf8.h"

namespace quorbel::records {

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t* invalid_len) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // Read before any length check, so `bytes` must not be empty.
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    *invalid_len = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i < need; ++i) {
    if (i >= n) break;
    const unsigned char b = p[i];
    const unsigned char l = i == 1 ? lo : 0x80;
    const unsigned char h = i == 1 ? hi : 0xBF;
    // The offending byte is not counted: E2 82 41 stops with i = 2, so 41 can be read afresh.
    if (b < l || b > h) break;
  }
  if (i == need) return need;
  *invalid_len = i;
  return 0;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = utf8_sequence_length(bytes.substr(i), &bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace quorbel::records
