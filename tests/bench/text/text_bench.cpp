// Lower-casing and splitting a full history (500 entries of 40 words) into tokens of
// letters and digits: our text functions against the same work done plainly in ICU.
#include <benchmark/benchmark.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "support/text.h"

namespace {

// Builds the same text on each call, as the seed is fixed, so both splitters get equal input. The
// seed advances the same way in both modes: where pick is 7, the mixed text has "Привет" and the
// ASCII text has "we".
std::vector<std::string> make_history(bool ascii_only) {
  static const char* const kAscii[] = {"So",   "I",        "think",  "the",    "Meeting",
                                       "went", "well,",    "we",     "agreed", "on",
                                       "Q3",   "targets.", "Um",     "maybe",  "next",
                                       "week", "we'll",    "review", "2024",   "numbers!"};
  // Ten words, matching `pick < 10` below, so about a tenth of the mixed text. Some need more than
  // a character-by-character mapping: the last Σ of "ΟΔΟΣ" becomes ς, and "İ" becomes two code
  // points.
  static const char* const kWide[] = {"Café", "naïve", "Übung",  "ačiū", "Straße",
                                      "déjà", "ΟΔΟΣ",  "Привет", "jūsų", "İstanbul"};
  std::vector<std::string> entries;
  unsigned seed = 12345;
  for (int e = 0; e < 500; ++e) {
    std::string text;
    for (int w = 0; w < 40; ++w) {
      // Unsigned arithmetic wraps by definition. The pick uses the upper bits because the low bits
      // of such a generator repeat after short periods.
      seed = seed * 1103515245u + 12345u;
      const unsigned pick = (seed >> 16) % 100;
      if (!text.empty()) text += ' ';
      if (!ascii_only && pick < 10) {
        text += kWide[pick];
      } else {
        text += kAscii[pick % 20];
      }
    }
    entries.push_back(std::move(text));
  }
  return entries;
}

// Lower-cases first, then cuts, because offsets must refer to the lowered text, whose length can
// differ. npos in `start` means no token is open. "we'll go" gives "we", "ll" and "go". Tokens are
// appended; the caller clears `out`.
void split_ours(const std::string& text, std::vector<std::string>& out) {
  const std::string lower = quorbel::text::to_lower(text);
  std::size_t start = std::string::npos;
  for (const quorbel::text::CodePoint& cp : quorbel::text::CodePoints(lower)) {
    const bool word = quorbel::text::is_alphabetic(cp.value) || quorbel::text::is_numeric(cp.value);
    if (word && start == std::string::npos) start = cp.offset;
    if (!word && start != std::string::npos) {
      out.emplace_back(lower, start, cp.offset - start);
      start = std::string::npos;
    }
  }
  // A token that runs to the end of the text has no separator after it to close it.
  if (start != std::string::npos) out.emplace_back(lower, start);
}

void split_plain_icu(const std::string& text, std::vector<std::string>& out) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
  // The root locale keeps the result independent of the machine's language; Turkish rules, for
  // instance, lower "I" differently.
  s.toLower(icu::Locale::getRoot());
  int32_t start = -1;
  int32_t i = 0;
  // Indexes here count UTF-16 units. The substring only borrows from `s`, so the one copy of the
  // text is the UTF-8 token. Resetting `start` marks that no token is open.
  auto flush = [&](int32_t end) {
    std::string token;
    s.tempSubStringBetween(start, end).toUTF8String(token);
    out.push_back(std::move(token));
    start = -1;
  };
  while (i < s.length()) {
    const UChar32 c = s.char32At(i);
    const bool word = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                      (U_GET_GC_MASK(c) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
    if (word && start < 0) start = i;
    if (!word && start >= 0) flush(i);
    // Steps over a surrogate pair as one character; adding 1 would land in its middle.
    i = s.moveIndex32(i, 1);
  }
  if (start >= 0) flush(s.length());
}

template <void (*Split)(const std::string&, std::vector<std::string>&)>
void run(benchmark::State& state) {
  const auto history = make_history(state.range(0) != 0);
  std::vector<std::string> tokens;
  for (auto _ : state) {
    // Clearing keeps the vector's capacity, so later iterations do not time its growth, though
    // they still build each token string.
    tokens.clear();
    for (const std::string& entry : history) Split(entry, tokens);
    benchmark::DoNotOptimize(tokens.data());
  }
  // The count from the last iteration, which lets the two splitters' results be compared.
  state.counters["tokens"] = static_cast<double>(tokens.size());
}

BENCHMARK(run<split_ours>)
    ->Name("LowerAndSplit/ours")
    ->ArgName("ascii_only")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(run<split_plain_icu>)
    ->Name("LowerAndSplit/plain_icu")
    ->ArgName("ascii_only")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
