// Windows' own text functions disagree with the Linux build's ICU on a few answers
// (LCMapStringEx has neither the final sigma nor the full mapping of "İ"; GetStringTypeW
// misses Other_Alphabetic and letters beyond the Basic Multilingual Plane), and Wine's
// differ again from Windows'. The answers come instead from tables made at build time
// from the Unicode Character Database of the same Unicode version as that ICU, so both
// builds answer alike on every system.
#include "support/unicode_properties.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "support/text.h"

namespace quorbel::text::unicode {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};
struct Mapping {
  char32_t from;
  char32_t to;
};

#include "unicode_tables.inc"

template <std::size_t N>
bool in(const Range (&ranges)[N], char32_t c) {
  const auto* it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                    [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

bool cased(char32_t c) { return in(kCased, c); }
bool case_ignorable(char32_t c) { return in(kCaseIgnorable, c); }

constexpr char32_t kCapitalSigma = U'\u03A3';

// The characters of a text in order, each where it starts, for looking both ways from
// one of them.
std::vector<CodePoint> code_points(std::string_view utf8) {
  std::vector<CodePoint> out;
  for (const CodePoint cp : CodePoints(utf8)) out.push_back(cp);
  return out;
}

bool well_formed(const CodePoint& cp, std::string_view utf8) {
  std::size_t invalid = 0;
  return utf8_sequence_length(utf8.substr(cp.offset, cp.length), &invalid) != 0;
}

// Unicode's Final_Sigma condition, looked at as ICU does: a case-ignorable character is
// passed over even when it is cased too; anything else ends the look, a cased one with
// "yes". An ill-formed sequence ends it with "no".
template <class It>
bool cased_letter_beyond(It from, It to, std::string_view utf8) {
  for (It it = from; it != to; ++it) {
    if (!well_formed(*it, utf8)) return false;
    if (case_ignorable(it->value)) continue;
    return cased(it->value);
  }
  return false;
}

}  // namespace

char32_t simple_lower(char32_t c) {
  const auto* it = std::lower_bound(std::begin(kLower), std::end(kLower), c,
                                    [](const Mapping& m, char32_t v) { return m.from < v; });
  return it != std::end(kLower) && it->from == c ? it->to : c;
}

std::string lower_with_final_sigma(std::string_view utf8) {
  const std::vector<CodePoint> cps = code_points(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const CodePoint& cp = cps[i];
    if (!well_formed(cp, utf8)) {
      out.append(utf8.substr(cp.offset, cp.length));  // kept as it is
    } else if (cp.value == kCapitalSigma) {
      const bool final_sigma =
          cased_letter_beyond(
              std::make_reverse_iterator(cps.begin() + static_cast<std::ptrdiff_t>(i)), cps.rend(),
              utf8) &&
          !cased_letter_beyond(cps.begin() + static_cast<std::ptrdiff_t>(i) + 1, cps.end(), utf8);
      append_utf8(out, final_sigma ? U'\u03C2' : U'\u03C3');
    } else if (cp.value == U'\u0130') {
      out += "i\xCC\x87";  // the one unconditional full mapping of the root locale
    } else {
      append_utf8(out, simple_lower(cp.value));
    }
  }
  return out;
}

bool alphabetic(char32_t c) { return in(kAlphabetic, c); }
bool numeric(char32_t c) { return in(kNumeric, c); }
bool white_space(char32_t c) { return in(kWhiteSpace, c); }

}  // namespace quorbel::text::unicode
