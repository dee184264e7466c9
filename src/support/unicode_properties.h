// The Unicode character data text.cpp needs beyond UTF-8 itself: one implementation per
// platform (unicode_properties.cpp on the system's ICU, windows/unicode_properties.cpp on
// tables made at build time from the Unicode Character Database).
#pragma once

#include <string>
#include <string_view>

namespace quorbel::text::unicode {

// The simple (one-to-one) lower-case mapping of a code point; itself when it has none.
char32_t simple_lower(char32_t c);

// Full lower-casing in the root locale of a text that holds a capital sigma, whose lower
// case depends on its neighbours (final "ς" or "σ"). Bytes that are not well-formed UTF-8
// are kept as they are.
std::string lower_with_final_sigma(std::string_view utf8);

bool alphabetic(char32_t c);   // Alphabetic
bool numeric(char32_t c);      // general category Nd, Nl or No
bool white_space(char32_t c);  // White_Space

}  // namespace quorbel::text::unicode
