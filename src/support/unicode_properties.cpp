/*
 * Answers character questions from ICU's data; the calls share no state and need no order.
 */
#include "support/unicode_properties.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

namespace quorbel::text::unicode {

char32_t simple_lower(char32_t c) {
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::string lower_with_final_sigma(std::string_view utf8) {
  std::string lowered;
  lowered.reserve(utf8.size());
  icu::StringByteSink<std::string> sink(&lowered);
  // ICU calls do nothing when handed a failed status, so it must start clear.
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())),
                            sink, nullptr, status);
  // After a failure the sink may hold only part of the text, so the input comes back unlowered.
  return U_FAILURE(status) ? std::string(utf8) : lowered;
}

bool alphabetic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool numeric(char32_t c) {
  // The mask has one bit per category, so one AND tests all three: "½" (No) passes, "A" (Lu) does
  // not.
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) !=
         0;
}

bool white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

}  // namespace quorbel::text::unicode
