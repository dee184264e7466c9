// Two comparisons, each against a yardstick in the same binary:
//  - adding a dictation to a full history (500 entries of 40 words) and saving it
//    (pretty JSON, temporary file, fsync, rename, folder fsync) against the disk floor, the same
//    steps for the same bytes with nothing else (target: ours at most 1.25 times the floor), and
//    against nlohmann ordered_json dump(2) followed by the same atomic write; and the two
//    serialisations alone (target: ours at most 0.2 times nlohmann's), also of documents of
//    40,000 and 50,000 entries (target: at most 0.3 times);
//  - the vocabulary statistics over the same 500 entries against a plain ICU
//    lower-case + split + word-count map, whose counts must come out identical.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "history/history_store.h"
#include "language/word_stats.h"
#include "records/json_write.h"
#include "support/atomic_file.h"

namespace {

namespace fs = std::filesystem;
using quorbel::records::Entry;

// A fixed mix of everyday words, a few accented ones, numbers and punctuation, drawn
// with a skew so that some words repeat a lot and many are rare.
std::vector<Entry> make_entries(std::size_t count, std::size_t words_per_entry) {
  static const char* const kCommon[] = {
      "the",      "a",      "and",   "to",     "of",     "I",     "you",     "it",
      "that",     "is",     "we",    "so",     "um",     "like",  "meeting", "project",
      "Tomorrow", "report", "café",  "naïve",  "Straße", "žąsų",  "déjà",    "vu",
      "2024",     "budget", "email", "client", "really", "think", "know",    "coffee"};
  std::mt19937 rng(12345);
  std::geometric_distribution<int> common(0.15);
  std::uniform_int_distribution<int> rare(0, 4999);
  std::uniform_int_distribution<int> coin(0, 9);
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    for (std::size_t w = 0; w < words_per_entry; ++w) {
      if (!text.empty()) text += coin(rng) == 0 ? ", " : " ";
      if (coin(rng) < 7) {
        text += kCommon[static_cast<std::size_t>(common(rng)) % std::size(kCommon)];
      } else {
        text += "word" + std::to_string(rare(rng));
      }
    }
    text += '.';
    Entry e;
    e.id = count - i;
    e.timestamp_unix_ms = 1735689600000 + (count - i) * 60000;  // newest first
    e.duration_ms = 4000 + i;
    e.word_count = words_per_entry;
    e.text = std::move(text);
    entries.push_back(std::move(e));
  }
  return entries;
}

fs::path bench_dir() {
  const fs::path dir = fs::temp_directory_path() / ("history_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

std::shared_ptr<quorbel::history::HistoryStore> full_store(const fs::path& path) {
  fs::remove(path);
  auto store = quorbel::history::history_load(path, 500);
  for (Entry e : make_entries(500, 40)) quorbel::history::history_add(*store, std::move(e));
  return store;
}

// What each dictation costs: the new entry is stored, the oldest dropped, and the whole
// file written anew.
void BM_PersistHistory(benchmark::State& state) {
  const fs::path path = bench_dir() / "history.json";
  auto store = full_store(path);
  const auto more = make_entries(500, 40);
  std::size_t next = 0;
  for (auto _ : state) quorbel::history::history_add(*store, more[next++ % more.size()]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(path)));
}

// The disk floor: the bytes the store writes, put in place by the same steps as the
// store's save (write to "<name>.tmp", fsync, rename, fsync of the folder) and nothing
// else. Persisting is bound by these fsyncs.
void BM_PersistDiskFloor(benchmark::State& state) {
  const fs::path source = bench_dir() / "history_floor_source.json";
  auto store = full_store(source);
  quorbel::history::history_persist(*store);
  std::string bytes;
  {
    std::FILE* f = std::fopen(source.c_str(), "rb");
    char buf[1 << 16];
    std::size_t n = 0;
    while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    if (f) std::fclose(f);
  }
  const fs::path path = bench_dir() / "history_floor.json";
  const fs::path tmp = bench_dir() / "history_floor.json.tmp";
  for (auto _ : state) {
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool wrote =
        fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    const bool synced = wrote && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    const int dir = ::open(bench_dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool renamed =
        synced && ::rename(tmp.c_str(), path.c_str()) == 0 && dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
    if (!renamed) {
      state.SkipWithError("the disk floor's write failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}

// The yardstick's document: the same members in the same order, built as ordered_json.
nlohmann::ordered_json nlohmann_document(const std::vector<Entry>& entries,
                                         const quorbel::records::HistoryTotals& totals,
                                         const std::vector<quorbel::records::DayStatRow>& days) {
  nlohmann::ordered_json doc;
  doc["next_id"] = entries.front().id + 1;
  auto& list = doc["entries"] = nlohmann::ordered_json::array();
  for (const Entry& e : entries) {
    nlohmann::ordered_json item;
    item["id"] = e.id;
    item["timestamp_unix_ms"] = e.timestamp_unix_ms;
    item["duration_ms"] = e.duration_ms;
    item["word_count"] = e.word_count;
    item["text"] = e.text;
    item["error"] = e.error ? nlohmann::ordered_json(*e.error) : nlohmann::ordered_json();
    list.push_back(std::move(item));
  }
  doc["total_success_count"] = totals.count;
  doc["total_words"] = totals.words;
  doc["total_duration_ms"] = totals.duration_ms;
  auto& daily = doc["daily"] = nlohmann::ordered_json::object();
  for (const auto& d : days) {
    daily[d.date] = {{"words", d.words}, {"count", d.count}, {"duration_ms", d.duration_ms}};
  }
  return doc;
}

std::string nlohmann_text(const quorbel::history::HistoryStore& store) {
  const auto entries = quorbel::history::history_list(store);
  return nlohmann_document(entries, quorbel::history::history_totals(store),
                           quorbel::history::history_daily_stats(store))
      .dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

void BM_PersistHistoryNlohmannBaseline(benchmark::State& state) {
  const fs::path path = bench_dir() / "history_baseline.json";
  auto store = full_store(bench_dir() / "history_source.json");
  for (auto _ : state) {
    auto written = quorbel::write_file_atomic(path, nlohmann_text(*store));
    if (!written.ok()) state.SkipWithError(written.error_text().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(path)));
}

// The same two without the file: fsync latency on a shared disk dominates the figures
// above, so these show what the serialisation itself costs.
void BM_SerialiseHistory(benchmark::State& state) {
  auto store = full_store(bench_dir() / "history_source.json");
  for (auto _ : state) {
    quorbel::records::Persisted snapshot;
    snapshot.entries = quorbel::history::history_list(*store);
    snapshot.next_id = snapshot.entries.front().id + 1;
    const auto totals = quorbel::history::history_totals(*store);
    snapshot.total_success_count = totals.count;
    snapshot.total_words = totals.words;
    snapshot.total_duration_ms = totals.duration_ms;
    for (const auto& d : quorbel::history::history_daily_stats(*store)) {
      snapshot.daily[d.date] = {d.words, d.count, d.duration_ms};
    }
    auto text = quorbel::records::write_pretty(snapshot);
    benchmark::DoNotOptimize(text);
  }
}

void BM_SerialiseHistoryNlohmannBaseline(benchmark::State& state) {
  auto store = full_store(bench_dir() / "history_source.json");
  for (auto _ : state) {
    auto text = nlohmann_text(*store);
    benchmark::DoNotOptimize(text);
  }
}

// The serialisations alone at a document far past the store's 500 entries (the writer's
// growth, not the entries, decides there): `state.range(0)` entries of 40 words with a
// day total per entry, pretty, as the history file lays them out.
quorbel::records::Persisted big_document(std::size_t count) {
  quorbel::records::Persisted doc;
  doc.entries = make_entries(count, 40);
  doc.next_id = doc.entries.front().id + 1;
  for (const Entry& e : doc.entries) {
    const std::string day = "d" + std::to_string(e.timestamp_unix_ms / 86'400'000);
    auto& d = doc.daily[day];
    d.words += e.word_count;
    d.count += 1;
    d.duration_ms += e.duration_ms;
  }
  return doc;
}

void BM_SerialiseEntries(benchmark::State& state) {
  const auto doc = big_document(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = quorbel::records::write_pretty(doc);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_SerialiseEntriesNlohmannBaseline(benchmark::State& state) {
  const auto doc = big_document(static_cast<std::size_t>(state.range(0)));
  std::vector<quorbel::records::DayStatRow> days;
  for (const auto& [date, d] : doc.daily) days.push_back({date, d.words, d.count, d.duration_ms});
  const auto json = nlohmann_document(
      doc.entries, {doc.total_success_count, doc.total_words, doc.total_duration_ms}, days);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The yardstick: ICU lower-casing per text, a split on Alphabetic/Numeric code points,
// and a map of the tokens that hold a letter.
std::unordered_map<std::string, std::uint32_t> icu_word_counts(const std::vector<Entry>& entries) {
  std::unordered_map<std::string, std::uint32_t> counts;
  const icu::Locale& root = icu::Locale::getRoot();
  for (const Entry& e : entries) {
    if (e.error || e.word_count == 0) continue;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(e.text);
    u.toLower(root);
    std::string token;
    bool has_alpha = false;
    auto flush = [&] {
      if (!token.empty() && has_alpha) ++counts[token];
      token.clear();
      has_alpha = false;
    };
    for (int32_t i = 0; i < u.length();) {
      const UChar32 c = u.char32At(i);
      const bool alpha = u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
      const bool numeric = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
      if (alpha || numeric) {
        icu::UnicodeString(c).toUTF8String(token);
        has_alpha = has_alpha || alpha;
      } else {
        flush();
      }
      i += U16_LENGTH(c);
    }
    flush();
  }
  return counts;
}

void BM_VocabularyStats(benchmark::State& state) {
  const auto entries = make_entries(500, 40);
  for (auto _ : state) {
    auto stats = quorbel::language::vocabulary_stats(entries, 1000);
    benchmark::DoNotOptimize(stats);
  }
}

void BM_VocabularyIcuBaseline(benchmark::State& state) {
  const auto entries = make_entries(500, 40);
  // Ours must count exactly what the yardstick counts.
  const auto counts = icu_word_counts(entries);
  const auto stats = quorbel::language::vocabulary_stats(entries, 1000);
  std::uint64_t total = 0;
  for (const auto& [word, n] : counts) total += n;
  bool same = counts.size() == stats.distinct_words && total == stats.total_words;
  for (const auto& w : stats.top_overall) same = same && counts.at(w.word) == w.count;
  for (const auto& w : stats.rare_content) same = same && counts.at(w) == 1;
  std::vector<std::uint32_t> ranked;
  for (const auto& [word, n] : counts) ranked.push_back(n);
  std::sort(ranked.rbegin(), ranked.rend());
  same = same && stats.curve.size() == std::min<std::size_t>(150, ranked.size());
  for (std::size_t i = 0; same && i < stats.curve.size(); ++i) {
    same = stats.curve[i].count == ranked[i];
  }
  if (!same) {
    state.SkipWithError("word counts differ from the yardstick");
    return;
  }
  state.counters["words"] = static_cast<double>(total);
  state.counters["distinct"] = static_cast<double>(counts.size());
  for (auto _ : state) {
    auto map = icu_word_counts(entries);
    benchmark::DoNotOptimize(map);
  }
}

// Beside other work on the machine one repetition can take half again as long as the
// next (the disk's flushes for the saves, memory traffic for the serialisations of some
// MiB: CPU time swings as much as real time), so each takes nine turns for a steady median.
constexpr int kRepetitions = 9;
BENCHMARK(BM_PersistHistory)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_PersistDiskFloor)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_PersistHistoryNlohmannBaseline)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions);
BENCHMARK(BM_SerialiseHistory)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_SerialiseHistoryNlohmannBaseline)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions);
BENCHMARK(BM_SerialiseEntries)
    ->Arg(500)
    ->Arg(40000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions);
BENCHMARK(BM_SerialiseEntriesNlohmannBaseline)
    ->Arg(500)
    ->Arg(40000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions);
BENCHMARK(BM_VocabularyStats)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_VocabularyIcuBaseline)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  // The repetitions of the saves and of the disk floor take turns, so that both meet the
  // disk in the same state; the same flag given on the command line still wins.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(bench_dir(), ec);
  return 0;
}
