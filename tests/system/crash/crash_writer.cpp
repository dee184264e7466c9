// Saves one of the program's data files in a loop, each save one generation further
// than what it finds on disk, and writes the generation of every finished save as a
// line on standard output. The crash test kills it at random moments.
//
//   crash_writer <history|settings|meeting|wiki_state|wiki_page> <data folder>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "history/history_store.h"
#include "meeting/meeting_store.h"
#include "platform/clock.h"
#include "records/meeting_records.h"
#include "records/settings.h"
#include "records/wiki_records.h"
#include "support/atomic_file.h"
#include "wiki/wiki_pages.h"

namespace fs = std::filesystem;
using namespace quorbel;

namespace {

// Must be called after the save has returned, so the reported number never runs ahead of the file.
// A kill between save and report leaves the file one generation ahead, which the test accepts. The
// line holds digits alone because the test skips other lines as log output.
void acknowledge(std::uint64_t generation) {
  const std::string line = fmt::format("{}\n", generation);
  // Unbuffered: what was written has been saved, whenever the kill comes.
  if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) std::_Exit(3);
}

// Reports on stderr, since stdout carries the acknowledgements. The explicit length is needed
// because a string_view need not end in a null.
[[noreturn]] void fail(std::string_view what) {
  std::fprintf(stderr, "crash_writer: %.*s\n", static_cast<int>(what.size()), what.data());
  std::_Exit(2);
}

[[noreturn]] void history_loop(const fs::path& dir) {
  // The reader expects min(count, 500) entries, so this limit and the one in read_history must
  // change together.
  auto store = history::history_load(dir / "history.json", 500);
  const platform::SystemClock clock;
  for (;;) {
    // The reader recomputes the totals from these fixed amounts: after 7 saves it expects 21 words
    // and 7000 ms.
    records::Entry e = history::history_entry_new(clock, 0, 1000, "one two three");
    (void)history::history_add(*store, e);
    acknowledge(history::history_total_count(*store));
  }
}

[[noreturn]] void settings_loop(const fs::path& dir) {
  const fs::path path = dir / "settings.json";
  auto loaded = load_settings(path);
  if (!loaded.ok()) fail(loaded.error_text());
  // The vocabulary field stores the generation as decimal text. Empty means no save yet and is
  // tested first, because std::stoull throws on it.
  std::uint64_t generation = loaded->vocabulary.empty() ? 0 : std::stoull(loaded->vocabulary);
  Settings s = *loaded;
  for (;;) {
    ++generation;
    s.vocabulary = std::to_string(generation);
    // Ties a second field to the first, so generation 12 gives "12" and "theme-12" and a mix of
    // two saves shows.
    s.theme = "theme-" + s.vocabulary;
    if (Status saved = save_settings(path, s); !saved.ok()) fail(saved.error_text());
    acknowledge(generation);
  }
}

[[noreturn]] void meeting_loop(const fs::path& dir) {
  const fs::path meetings = dir / "meetings";
  records::Meeting m;
  m.id = "crash-meeting";
  m.language = "auto";
  // A failed load, as on the first run, keeps the empty meeting, and generations start at 1.
  if (auto old = meeting::meeting_load(meetings, m.id); old.ok()) m = *old;
  for (;;) {
    const std::uint64_t generation = m.segments.size() + 1;
    m.segments.push_back({generation * 1000, "you", fmt::format("segment {}", generation)});
    // Not a real duration: it repeats the segment count for the reader to compare.
    m.duration_ms = generation;
    if (Status saved = meeting::meeting_save(meetings, m); !saved.ok()) fail(saved.error_text());
    acknowledge(generation);
  }
}

[[noreturn]] void wiki_state_loop(const fs::path& dir) {
  const fs::path wiki = dir / "wiki";
  // The number of processed days is the generation, so a restart after 41 days goes on with
  // day-00000042.
  std::uint64_t generation = records::load_wiki_state(wiki).processed_dates.size();
  for (;;) {
    ++generation;
    if (Status saved = records::mark_day_processed(wiki, fmt::format("day-{:08}", generation), 0);
        !saved.ok()) {
      fail(saved.error_text());
    }
    acknowledge(generation);
  }
}

[[noreturn]] void wiki_page_loop(const fs::path& dir) {
  const fs::path wiki = dir / "wiki";
  std::uint64_t generation = 0;
  for (const auto& p : wiki::list_wiki_pages(wiki)) {
    if (p.slug == "crash-page") generation = p.sources.size();
  }
  records::WikiPage page;
  page.slug = "crash-page";
  page.kind = "concept";
  // The page is built anew, so its earlier sources are refilled from the count; without them the
  // generation would fall back to 1.
  for (std::uint64_t g = 1; g <= generation; ++g) page.sources.push_back(fmt::format("day-{}", g));
  for (;;) {
    ++generation;
    page.sources.push_back(fmt::format("day-{}", generation));
    page.title = fmt::format("Generation {}", generation);
    page.body = fmt::format("Written by generation {}.", generation);
    if (Status saved = wiki::write_wiki_page(wiki, page); !saved.ok()) fail(saved.error_text());
    acknowledge(generation);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: crash_writer <kind> <data folder>");
  const std::string_view kind = argv[1];
  const fs::path dir = argv[2];
  if (kind == "history") history_loop(dir);
  if (kind == "settings") settings_loop(dir);
  if (kind == "meeting") meeting_loop(dir);
  if (kind == "wiki_state") wiki_state_loop(dir);
  if (kind == "wiki_page") wiki_page_loop(dir);
  // Reached only for an unknown kind, as no loop returns.
  fail("unknown kind");
}
