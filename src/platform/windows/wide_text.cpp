/*
 * Converts UTF-8 to wide strings through text::to_utf16, and wide strings back by joining
 * surrogate pairs before each code point is encoded.
 */
#include "platform/windows/wide_text.h"

#include "support/text.h"

namespace quorbel::platform::windows_desktop {

std::wstring to_wide(std::string_view utf8) {
  const std::u16string units = text::to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string from_wide(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(wide[i]);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    // Zero past the end fails the low-surrogate test, so a trailing high surrogate counts as
    // unpaired.
    const char32_t next = i + 1 < wide.size() ? static_cast<char16_t>(wide[i + 1]) : 0;
    if (high && next >= 0xDC00 && next <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra increment then
      // skips its low half.
      text::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
      ++i;
    } else {
      text::append_utf8(out, unit);  // a lone surrogate comes out as U+FFFD
    }
  }
  return out;
}

}  // namespace quorbel::platform::windows_desktop
