/*
 * Turns dictated text into word and filler figures. One tokenizer, `for_each_token`, cuts the text
 * for the filler counter, the vocabulary and `split_words`, so they agree on where a word ends.
 * `vocabulary_stats` puts the entries in time order, gives each distinct word a small id, then
 * derives windows, ranking, coverage and word lists from those ids, so `read_vocabulary` has to
 * run before the rest. `filler_timeline` joins whole entries until their stored word counts fill a
 * window and hands the text to `count_fillers`. The only shared state is two lookup tables, built
 * on first use and only read afterwards.
 */
#include "language/word_stats.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "history/day_key.h"
#include "support/text.h"

namespace quorbel::language {

using records::Entry;
using records::FillerTimelinePoint;
using records::VocabularyStats;
using records::VocabWindow;
using records::WordCount;
using records::WordFreq;

// The fragments at the end ("s", "t", "ll", "don", "doesn") are needed because an apostrophe
// separates tokens: "don't" arrives as "don" and "t". Entries must be lower-case, and the size
// here has to match the declaration in the header.
const std::array<std::string_view, 142> ENGLISH_STOP_WORDS = {
    "the",    "a",      "an",       "and",    "or",     "but",   "if",    "so",   "because",
    "as",     "of",     "at",       "by",     "for",    "with",  "about", "into", "to",
    "from",   "in",     "on",       "off",    "out",    "up",    "down",  "over", "under",
    "then",   "than",   "that",     "this",   "these",  "those", "there", "here", "when",
    "where",  "which",  "who",      "whom",   "what",   "how",   "why",   "is",   "are",
    "was",    "were",   "be",       "been",   "being",  "am",    "do",    "does", "did",
    "doing",  "have",   "has",      "had",    "having", "will",  "would", "can",  "could",
    "should", "shall",  "may",      "might",  "must",   "i",     "you",   "he",   "she",
    "it",     "we",     "they",     "me",     "him",    "her",   "us",    "them", "my",
    "your",   "his",    "its",      "our",    "their",  "mine",  "yours", "hers", "ours",
    "theirs", "myself", "yourself", "itself", "not",    "no",    "yes",   "just", "very",
    "really", "some",   "any",      "all",    "more",   "most",  "much",  "many", "one",
    "two",    "also",   "now",      "get",    "got",    "go",    "going", "like", "want",
    "need",   "make",   "made",     "know",   "think",  "see",   "say",   "said", "thing",
    "things", "let",    "s",        "t",      "re",     "ve",    "ll",    "d",    "m",
    "don",    "doesn",  "didn",     "isn",    "aren",   "wasn",  "won",
};

// Several words stand both with and without their diacritics ("sis" and "šis", "kodel" and
// "kodėl") because the lookup compares exact bytes and folds no accents.
const std::array<std::string_view, 82> LITHUANIAN_STOP_WORDS = {
    "ir",   "bet",  "arba", "kad",   "nes",   "jei",   "tai",  "tas",   "ta",   "tie",  "tos",
    "sis",  "si",   "yra",  "buvo",  "bus",   "buti",  "as",   "tu",    "jis",  "ji",   "mes",
    "jus",  "jie",  "jos",  "man",   "tau",   "jam",   "jai",  "mums",  "jums", "mano", "tavo",
    "savo", "jo",   "musu", "jusu",  "ne",    "taip",  "gal",  "labai", "tik",  "jau",  "dar",
    "kaip", "kur",  "kada", "kodel", "koks",  "kokia", "su",   "be",    "is",   "i",    "ant",
    "po",   "prie", "apie", "uz",    "nuo",   "iki",   "per",  "pas",   "o",    "na",   "tada",
    "visi", "visa", "kiek", "toks",  "tokia", "cia",   "ačiū", "šis",   "ši",   "būti", "aš",
    "jūs",  "mūsų", "jūsų", "kodėl", "čia",
};

namespace {

// Shared by the five hesitation rules at the head of `kFillerRules`.
constexpr std::string_view kPauseAdvice =
    "Pause silently instead — a beat of silence sounds more confident than a filler.";

// Tokens are compared whole, so every spelling that should count must be listed: "ummm" counts, a
// longer one does not. The variants are lower-case because `count_fillers` lower-cases the text
// first. The arrays have static storage, which keeps the spans in the rule table valid.
constexpr std::string_view kUm[] = {"um", "umm", "ummm"};
constexpr std::string_view kUh[] = {"uh", "uhh", "uhhh", "uhm"};
constexpr std::string_view kEr[] = {"er", "erm", "err"};
constexpr std::string_view kAh[] = {"ah", "ahh"};
constexpr std::string_view kHmm[] = {"hmm", "hmmm", "mmm"};
constexpr std::string_view kLike[] = {"like"};
constexpr std::string_view kSo[] = {"so"};
constexpr std::string_view kBasically[] = {"basically"};
constexpr std::string_view kActually[] = {"actually"};
constexpr std::string_view kLiterally[] = {"literally"};
constexpr std::string_view kYeah[] = {"yeah", "yep"};
constexpr std::string_view kOkay[] = {"okay", "ok"};
constexpr std::string_view kWell[] = {"well"};
constexpr std::string_view kRight[] = {"right"};
constexpr std::string_view kHonestly[] = {"honestly"};
constexpr std::string_view kObviously[] = {"obviously"};
constexpr std::string_view kAnyway[] = {"anyway", "anyways"};
// A two-word variant is cut at its first space by `filler_index`. A third word would stay in the
// second half, which no single token can equal, so such a variant would never match.
constexpr std::string_view kYouKnow[] = {"you know"};
constexpr std::string_view kIMean[] = {"i mean"};
constexpr std::string_view kSortOf[] = {"sort of"};
constexpr std::string_view kKindOf[] = {"kind of"};
constexpr std::string_view kYouSee[] = {"you see"};

// A rule's position here is its id in `FillerIndex` and in the counter array of `count_fillers`,
// and it also settles ties, so moving a row changes the order of results with equal counts.
const FillerRule kFillerRules[] = {
    {"um", kUm, kPauseAdvice},
    {"uh", kUh, kPauseAdvice},
    {"er", kEr, kPauseAdvice},
    {"ah", kAh, kPauseAdvice},
    {"hmm", kHmm, kPauseAdvice},
    {"like", kLike, "Use 'such as' for examples, or just drop it: 'it's like good' → 'it's good'."},
    {"so", kSo, "Lead with your point, or use 'therefore' / 'as a result' to connect ideas."},
    {"basically", kBasically, "Usually removable — state the point plainly without it."},
    {"actually", kActually, "Drop it unless you're genuinely correcting something."},
    {"literally", kLiterally, "Keep it only for things that are literally true; otherwise cut it."},
    {"yeah", kYeah, "Drop the trailing 'yeah' and end on your point."},
    {"okay", kOkay, "Drop the filler 'okay' and move straight to the next point."},
    {"well", kWell, "Drop the opening 'well' and lead with your point."},
    {"right", kRight, "Drop the filler 'right?'; pause and let your point land instead."},
    {"honestly", kHonestly, "Drop it — your statement is already assumed to be honest."},
    {"obviously", kObviously, "Drop it; it adds nothing and can sound condescending."},
    {"anyway", kAnyway, "Use 'in any case', or just move on without it."},
    {"you know", kYouKnow, "Drop it, or ask a real check: 'does that make sense?'"},
    {"i mean", kIMean, "Drop it, or use 'in other words' when you're clarifying."},
    {"sort of", kSortOf, "Commit to the claim: 'it's sort of useful' → 'it's useful'."},
    {"kind of", kKindOf, "Commit to the claim: 'it's kind of useful' → 'it's useful'."},
    {"you see", kYouSee, "Drop it; trust the listener to follow you."},
};
constexpr std::size_t kRuleCount = std::size(kFillerRules);

// Calls `emit(token, has_alphabetic)` for each maximal run of Alphabetic or Numeric code
// points. ASCII is decided inline because nearly every dictation is mostly ASCII; other
// code points go to the Unicode properties.
template <class Emit>
void for_each_token(std::string_view s, Emit&& emit) {
  // `start` means something only while `in_token` is true. The emitted views point into `s`, so a
  // caller that keeps them must keep the text alive and unmoved.
  const std::size_t n = s.size();
  std::size_t start = 0;
  bool in_token = false;
  bool has_alpha = false;
  std::size_t i = 0;
  // Called at every separator, so the second of two separators in a row finds no open token and
  // emits nothing. `has_alpha` is reset here so that letters of one token do not mark the next:
  // "abc 42" gives "abc" with true and "42" with false.
  auto close = [&](std::size_t end) {
    if (in_token) emit(s.substr(start, end - start), has_alpha);
    in_token = false;
    has_alpha = false;
  };
  while (i < n) {
    const auto b = static_cast<unsigned char>(s[i]);
    bool alpha = false;
    bool alnum = false;
    std::size_t len = 1;
    if (b < 0x80) {
      // Setting bit 0x20 maps 'A'..'Z' onto 'a'..'z', and no other ASCII character lands in that
      // range, so one comparison covers both cases.
      alpha = (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
      alnum = alpha || (b >= '0' && b <= '9');
    } else {
      // An ill-formed sequence decodes to U+FFFD, which is neither, so it separates.
      const text::CodePoint cp = text::decode_at(s, i);
      // Advancing by the whole code point keeps a token from starting or ending in the middle of a
      // multi-byte character.
      len = cp.length;
      alpha = text::is_alphabetic(cp.value);
      alnum = alpha || text::is_numeric(cp.value);
    }
    if (alnum) {
      if (!in_token) {
        in_token = true;
        start = i;
      }
      // One letter anywhere is enough: "3rd" counts as alphabetic, "2024" does not.
      has_alpha = has_alpha || alpha;
    } else {
      close(i);
    }
    i += len;
  }
  // Text that ends inside a token has no separator after it, so the last token is emitted here.
  close(n);
}

const std::unordered_set<std::string_view>& stop_words() {
  static const std::unordered_set<std::string_view> words = [] {
    // The lists overlap ("as", "is", "be", "i"), which the set absorbs. It holds views of string
    // literals, so nothing is copied and nothing can dangle.
    std::unordered_set<std::string_view> set(ENGLISH_STOP_WORDS.begin(), ENGLISH_STOP_WORDS.end());
    set.insert(LITHUANIAN_STOP_WORDS.begin(), LITHUANIAN_STOP_WORDS.end());
    return set;
  }();
  return words;
}

// Lookup tables built once from the rule table: one-word variants by word, and the
// two-word variants as (first, second, rule) triples.
struct FillerIndex {
  // Maps a word to its rule's position in `kFillerRules`.
  std::unordered_map<std::string_view, std::size_t> single;
  struct Pair {
    std::string_view first;
    std::string_view second;
    std::size_t rule;
  };
  // Scanned in full for each token, which is cheap while the table has only a handful of two-word
  // variants.
  std::vector<Pair> pairs;
};

const FillerIndex& filler_index() {
  static const FillerIndex index = [] {
    FillerIndex idx;
    for (std::size_t r = 0; r < kRuleCount; ++r) {
      for (std::string_view v : kFillerRules[r].variants) {
        const auto space = v.find(' ');
        if (space == std::string_view::npos) {
          // `emplace` keeps the first rule if a variant is listed twice, so a word can count for
          // only one rule.
          idx.single.emplace(v, r);
        } else {
          idx.pairs.push_back({v.substr(0, space), v.substr(space + 1), r});
        }
      }
    }
    return idx;
  }();
  return index;
}

// The accepted entries, oldest first; equal time stamps keep their input order.
std::vector<const Entry*> ordered_entries(const std::vector<Entry>& entries) {
  auto list = analyzable_entries(entries);
  std::stable_sort(list.begin(), list.end(), [](const Entry* a, const Entry* b) {
    return a->timestamp_unix_ms < b->timestamp_unix_ms;
  });
  return list;
}

std::int64_t unix_seconds(std::uint64_t unix_ms) {
  // Whole seconds, rounded down: 1999 ms gives 1. After the division even the largest input fits
  // the signed type.
  return static_cast<std::int64_t>(unix_ms / 1000);
}

// A word of the vocabulary, interned: `word` points into one of the lower-cased texts,
// which outlive every use.
struct WordSlot {
  std::string_view word;
  // Occurrences over all entries, final only once `read_vocabulary` has returned.
  std::uint32_t count = 0;
  std::uint32_t window_stamp = 0;  // index (from 1) of the last window that counted it
  // Read by `count_windows` to tell words new to a window from words already met.
  bool in_earlier_window = false;
};

std::vector<WordFreq> filter_stopwords(const std::vector<WordSlot>& words,
                                       const std::vector<std::uint32_t>& order, std::size_t n) {
  std::vector<WordFreq> out;
  // Walks past the first `n` ranks as far as needed, since stop words usually hold the top places.
  // The result is shorter than `n` only when the words run out.
  for (std::uint32_t id : order) {
    if (out.size() >= n) break;
    const WordSlot& w = words[id];
    if (!is_stop_word(w.word)) out.push_back({std::string(w.word), w.count});
  }
  return out;
}

std::vector<records::CurvePoint> rank_curve(const std::vector<WordSlot>& words,
                                            const std::vector<std::uint32_t>& order,
                                            std::size_t n) {
  std::vector<records::CurvePoint> out;
  const std::size_t len = std::min(n, order.size());
  out.reserve(len);
  // Ranks start at 1, and stop words stay in, so the curve follows the full ranking.
  for (std::size_t i = 0; i < len; ++i) out.push_back({i + 1, words[order[i]].count});
  return out;
}

// Every vocabulary word of the ordered entries, interned, in order.
struct Vocabulary {
  // The lower-cased texts, kept whole so that every word is a view into them; sized once
  // so the views never move.
  std::vector<std::string> lowered;
  std::vector<WordSlot> words;
  // Ids instead of strings let the window pass reach a word's slot by index, without hashing
  // again.
  std::vector<std::uint32_t> sequence;  // every word in order, as ids into `words`
  std::vector<std::size_t> entry_ends;  // per entry: where its words end in `sequence`
};

void read_vocabulary(const std::vector<const Entry*>& ordered, Vocabulary& v) {
  // Sized before any view is taken: growing the vector later would move the strings, and a short
  // string keeps its characters inside itself, so views into it would dangle.
  v.lowered.resize(ordered.size());
  v.entry_ends.reserve(ordered.size());
  std::unordered_map<std::string_view, std::uint32_t> ids;
  for (std::size_t e = 0; e < ordered.size(); ++e) {
    v.lowered[e] = text::to_lower(ordered[e]->text);
    for_each_token(v.lowered[e], [&](std::string_view token, bool has_alpha) {
      if (!has_alpha) return;  // numbers alone are not words
      // The id offered is the index the next slot will get, so ids and `words` stay in step only
      // if a slot is pushed exactly when the insertion succeeds. "the cat the" gives the ids 0, 1,
      // 0 and the counts 2 and 1.
      auto [it, inserted] = ids.try_emplace(token, static_cast<std::uint32_t>(v.words.size()));
      if (inserted) v.words.push_back({token});
      ++v.words[it->second].count;
      v.sequence.push_back(it->second);
    });
    // Recorded even for an entry that gave no words, because `count_windows` uses the same index
    // for `ordered` and `entry_ends`.
    v.entry_ends.push_back(v.sequence.size());
  }
}

// The consecutive windows of `window` words; each ends with the entry that fills it.
std::vector<VocabWindow> count_windows(const std::vector<const Entry*>& ordered, Vocabulary& v,
                                       std::uint64_t window) {
  std::vector<VocabWindow> windows;
  std::size_t window_start = 0;  // first word of `sequence` not yet in a window
  for (std::size_t e = 0; e < ordered.size(); ++e) {
    const Entry& entry = *ordered[e];
    // A loop, because one long entry can fill several windows. With a window of 1000 and entries
    // ending at words 600 and 2300, the second entry closes two windows, both dated by it, and 300
    // words wait for the next. `window` must not be 0, or this would never end. The subtraction
    // cannot wrap, since `window_start` never passes the end of an entry already read.
    while (v.entry_ends[e] - window_start >= window) {
      const auto stamp = static_cast<std::uint32_t>(windows.size() + 1);
      VocabWindow w;
      w.index = stamp;
      w.end_unix = unix_seconds(entry.timestamp_unix_ms);
      w.end_date = history::day_key(entry.timestamp_unix_ms);
      for (std::size_t i = window_start; i < window_start + window; ++i) {
        WordSlot& slot = v.words[v.sequence[i]];
        // The stamp marks a word as seen in this window without a set that must be emptied each
        // time. With windows of four words, "a b a c" gives 3 distinct and 3 fresh, then "a d d e"
        // gives 3 distinct and 2 fresh.
        if (slot.window_stamp == stamp) continue;
        slot.window_stamp = stamp;
        ++w.distinct;
        if (!slot.in_earlier_window) ++w.fresh;
      }
      // Marked only after the window is counted, so a word is fresh in the window that
      // first holds it however often it repeats there.
      for (std::size_t i = window_start; i < window_start + window; ++i) {
        v.words[v.sequence[i]].in_earlier_window = true;
      }
      window_start += window;
      windows.push_back(std::move(w));
    }
  }
  return windows;
}

// Word ids by falling count, equal counts alphabetically.
std::vector<std::uint32_t> rank_order(const std::vector<WordSlot>& words) {
  std::vector<std::uint32_t> order(words.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Words are unique, so the second comparison leaves no ties and the result is the same on every
  // run although `std::sort` is not stable. Words are compared by bytes, so accented letters sort
  // after ASCII ones.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (words[a].count != words[b].count) return words[a].count > words[b].count;
    return words[a].word < words[b].word;
  });
  return order;
}

// How many of the most used words cover 50, 80 and 90 % of all words.
void set_coverage(const std::vector<WordSlot>& words, const std::vector<std::uint32_t>& order,
                  VocabularyStats& stats) {
  // `stats.total_words` must already be set when this runs; the lower bound of 1 keeps the divisor
  // from being zero.
  const double total = static_cast<double>(std::max<std::uint64_t>(stats.total_words, 1));
  std::uint64_t running = 0;
  for (std::size_t rank = 1; rank <= order.size(); ++rank) {
    running += words[order[rank - 1]].count;
    const double share = static_cast<double>(running) / total;
    // Zero means not reached yet, so each field takes the first rank that meets its share. Counts
    // of 5, 3, 1 and 1 make 10 words and give running shares of 0.5, 0.8 and 0.9, hence ranks 1, 2
    // and 3.
    if (stats.coverage_50 == 0 && share >= 0.5) stats.coverage_50 = rank;
    if (stats.coverage_80 == 0 && share >= 0.8) stats.coverage_80 = rank;
    if (stats.coverage_90 == 0 && share >= 0.9) {
      stats.coverage_90 = rank;
      // The lower shares were met at this rank or earlier, so the remaining words cannot change
      // anything.
      break;
    }
  }
}

std::vector<WordFreq> top_words(const std::vector<WordSlot>& words,
                                const std::vector<std::uint32_t>& order, std::size_t n) {
  std::vector<WordFreq> out;
  const std::size_t top = std::min(n, order.size());
  out.reserve(top);
  for (std::size_t i = 0; i < top; ++i) {
    // Copied into a string because the result outlives the lower-cased texts the views point into.
    // Stop words are kept here, unlike in `filter_stopwords`.
    out.push_back({std::string(words[order[i]].word), words[order[i]].count});
  }
  return out;
}

// The latest words used once, of four or more characters and not stop words, newest first.
std::vector<std::string> rare_content(const Vocabulary& v, std::size_t n) {
  std::vector<std::string> out;
  // A word used once appears once in `sequence`, so nothing is taken twice.
  for (auto it = v.sequence.rbegin(); it != v.sequence.rend() && out.size() < n; ++it) {
    const WordSlot& slot = v.words[*it];
    // The length is taken in code points because a letter such as "š" takes two bytes in UTF-8 and
    // would otherwise make a short word pass.
    if (slot.count == 1 && text::code_point_count(slot.word) >= 4 && !is_stop_word(slot.word)) {
      out.emplace_back(slot.word);
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  // Tokens of digits alone are kept, unlike in the vocabulary, and each is copied so the result
  // does not depend on `text` staying alive.
  for_each_token(text, [&](std::string_view token, bool) { out.emplace_back(token); });
  return out;
}

std::vector<const Entry*> analyzable_entries(const std::vector<Entry>& entries) {
  std::vector<const Entry*> out;
  out.reserve(entries.size());
  for (const Entry& e : entries) {
    // An entry with no counted words is left out, which also means each accepted entry moves a
    // filler window forward by at least one word.
    if (!e.error && e.word_count != 0) out.push_back(&e);
  }
  return out;
}

std::span<const FillerRule> filler_rules() { return kFillerRules; }

bool is_stop_word(std::string_view word) { return stop_words().contains(word); }

std::vector<WordCount> count_fillers(std::string_view text) {
  // Must live until the counting is done, because `tokens` holds views into it.
  const std::string lower = text::to_lower(text);
  std::vector<std::string_view> tokens;
  for_each_token(lower, [&](std::string_view token, bool) { tokens.push_back(token); });

  const FillerIndex& index = filler_index();
  std::array<std::uint32_t, kRuleCount> counts{};
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // Single words and pairs are counted independently, so one token may serve both: "so, you
    // know, you see" gives one each for "so", "you know" and "you see".
    if (auto it = index.single.find(tokens[i]); it != index.single.end()) ++counts[it->second];
    // The last token has no successor and cannot begin a pair.
    if (i + 1 < tokens.size()) {
      for (const auto& pair : index.pairs) {
        if (tokens[i] == pair.first && tokens[i + 1] == pair.second) ++counts[pair.rule];
      }
    }
  }

  std::vector<WordCount> out;
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    // Rules that did not occur are left out, so text without fillers gives an empty list.
    if (counts[r] == 0) continue;
    out.push_back(
        {std::string(kFillerRules[r].canonical), counts[r], std::string(kFillerRules[r].advice)});
  }
  // `out` is in table order at this point, and only a stable sort keeps that order among equal
  // counts: "so um" lists "um" before "so".
  std::stable_sort(out.begin(), out.end(),
                   [](const WordCount& a, const WordCount& b) { return a.count > b.count; });
  return out;
}

VocabularyStats vocabulary_stats(const std::vector<Entry>& entries, std::uint64_t window_words) {
  // A window of 0 would keep the loop in `count_windows` from ever ending.
  const std::uint64_t window = window_words == 0 ? 1 : window_words;
  const auto ordered = ordered_entries(entries);

  Vocabulary vocabulary;
  read_vocabulary(ordered, vocabulary);
  // The reference stays valid through `count_windows`, which changes slots in place but adds none.
  const std::vector<WordSlot>& words = vocabulary.words;

  VocabularyStats stats;
  stats.window_words = window;
  stats.windows = count_windows(ordered, vocabulary, window);
  // Set before `set_coverage`, which divides by it. Numbers alone are not in `sequence`, so this
  // can differ from the sum of the entries' stored word counts.
  stats.total_words = vocabulary.sequence.size();
  stats.distinct_words = words.size();

  const std::vector<std::uint32_t> order = rank_order(words);
  set_coverage(words, order, stats);
  stats.top_overall = top_words(words, order, 12);
  stats.top_content = filter_stopwords(words, order, 12);
  stats.used_once = static_cast<std::uint64_t>(
      std::count_if(words.begin(), words.end(), [](const WordSlot& w) { return w.count == 1; }));
  stats.rare_content = rare_content(vocabulary, 24);
  stats.curve = rank_curve(words, order, 150);
  return stats;
}

std::vector<FillerTimelinePoint> filler_timeline(const std::vector<Entry>& entries,
                                                 std::uint64_t window_words) {
  const std::uint64_t window = window_words == 0 ? 1 : window_words;
  std::vector<FillerTimelinePoint> points;
  std::string buffer;
  std::uint64_t words = 0;
  std::uint64_t transcripts = 0;

  for (const Entry* entry : ordered_entries(entries)) {
    // Without the space the last word of one entry and the first of the next would fuse: "ok" and
    // "so" would read as "okso" and neither would count.
    if (!buffer.empty()) buffer += ' ';
    buffer += entry->text;
    words += entry->word_count;
    ++transcripts;
    // Entries are never split, so a window may overshoot. With 2000 asked for, entries of 1500 and
    // 900 words give one point of 2400 words and 2 transcripts, and a single entry of 5000 words
    // also gives just one point.
    if (words < window) continue;

    FillerTimelinePoint p;
    p.index = points.size() + 1;
    p.end_unix = unix_seconds(entry->timestamp_unix_ms);
    p.end_date = history::day_key(entry->timestamp_unix_ms);
    p.words = words;
    p.transcripts = transcripts;
    p.counts = count_fillers(buffer);
    // Summed in 64 bits and then capped, so a huge total stops at the 32-bit maximum instead of
    // wrapping round.
    std::uint64_t total = 0;
    for (const WordCount& c : p.counts) total += c.count;
    p.total = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
    // Fillers per 1000 words: 36 in 2400 words give 15. `words` is at least `window`, hence at
    // least 1, so the division is defined.
    p.rate = static_cast<double>(p.total) / static_cast<double>(words) * 1000.0;
    points.push_back(std::move(p));

    // Text and both counters start over together; one left behind would carry this window's
    // figures into the next point.
    buffer.clear();
    words = 0;
    transcripts = 0;
  }
  return points;
}

}  // namespace quorbel::language
