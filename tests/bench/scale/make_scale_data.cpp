// Writes the data folder of a heavy user: 1,000 meetings of one hour (a transcript line
// every 4 seconds, about 900, and notes), a full history of 500 dictations with day totals
// over five years, 2,000 wiki pages with 8,000 links, and a day's log of 40,000 lines.
// Deterministic: the same folder every time.
// Usage: make_scale_data <data folder>   (the folder that holds settings.json)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "meeting/meeting_store.h"
#include "records/history_records.h"
#include "records/json_write.h"
#include "records/meeting_records.h"
#include "records/settings.h"
#include "wiki/wiki_pages.h"

namespace {

namespace fs = std::filesystem;
using namespace quorbel;

// Milliseconds in a day: 24 * 3,600 * 1,000 = 86,400,000. Every time in the data is in
// milliseconds, so day arithmetic multiplies by this.
constexpr std::uint64_t kDay = 86'400'000;
constexpr std::uint64_t kStart = 1'640'995'200'000;  // 2022-01-01, five years before the end

// Two of the words are not ASCII, so the generated text holds multi-byte UTF-8 and its byte count
// differs from its character count.
const char* const kWords[] = {"the",    "project", "budget", "we",     "should",  "review",
                              "client", "meeting", "next",   "week",   "um",      "like",
                              "really", "think",   "report", "coffee", "plan",    "deadline",
                              "team",   "update",  "café",   "Straße", "numbers", "so"};

// Each word takes a draw from the caller's generator, so the text depends on every draw made
// before it. With `words` at 0 the result is just the full stop.
std::string sentence(std::mt19937& rng, int words) {
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::string s;
  for (int i = 0; i < words; ++i) {
    if (i) s += ' ';
    s += kWords[pick(rng)];
  }
  s += '.';
  return s;
}

// Creates missing parent folders first, since an ofstream cannot. An existing file is replaced,
// and binary mode keeps the bytes as given. The temporary stream closes the file at the end of the
// statement.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void meetings(const fs::path& data, std::mt19937& rng) {
  const fs::path dir = meeting::meetings_dir(data / "settings.json");
  for (int i = 0; i < 1000; ++i) {
    records::Meeting m;
    // The spacing is 1,825 days / 1,000 = 157,680,000 ms, or 43.8 hours, so the thousand meetings
    // spread evenly over the five years.
    const std::uint64_t started = kStart + static_cast<std::uint64_t>(i) * (5 * 365 * kDay / 1000);
    char id[32];
    // Zero padding makes the ids, m0000 to m0999, sort by name in the order of their start times.
    std::snprintf(id, sizeof id, "m%04d", i);
    m.id = id;
    m.started_at_ms = started;
    m.duration_ms = 3'600'000;
    m.language = "en";
    // 3,600,000 / 4,000 gives 900 lines. Those at 0 s, 12 s, 24 s and so on are "you": 300 against
    // 600 for "others".
    for (std::uint64_t t = 0; t < 3'600'000; t += 4000) {
      m.segments.push_back({t, (t / 4000) % 3 == 0 ? "you" : "others", sentence(rng, 12)});
    }
    // The braces matter: a braced list is evaluated left to right, so the sentences take their
    // draws in a fixed order. Arguments of an ordinary function call have no such guarantee.
    m.notes = records::MeetingNotes{"Weekly review " + std::to_string(i),
                                    sentence(rng, 20),
                                    sentence(rng, 60),
                                    {{"Budget", {sentence(rng, 8), sentence(rng, 8)}}},
                                    {sentence(rng, 6), sentence(rng, 6)}};
    write(meeting::meeting_file(dir, m.id), records::meeting_file_text(m));
  }
}

void history(const fs::path& data, std::mt19937& rng) {
  records::Persisted doc;
  const std::uint64_t days = 5 * 365;
  for (std::uint64_t d = 0; d < days; ++d) {
    char date[16];
    // time_t counts seconds, hence the division. gmtime_r breaks it down in UTC, so the date keys
    // do not shift with the machine's time zone.
    const std::time_t t = static_cast<std::time_t>((kStart + d * kDay) / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
    // The values vary by day but use no random draws: day 0 gets 300, 10 and 120,000, and day
    // 1,824 gets 324, 14 and 138,240.
    doc.daily[date] = {300 + d % 200, 10 + d % 7, 120'000 + d * 10};
  }
  // Ids fall from 10,000 to 9,501 while the times step back three hours each, so the 500 entries
  // cover about the last 62 days.
  for (std::uint64_t i = 0; i < 500; ++i) {
    records::Entry e;
    e.id = 10'000 - i;
    e.timestamp_unix_ms = kStart + days * kDay - i * 3 * 3'600'000;  // newest first
    e.duration_ms = 8000;
    e.text = sentence(rng, 40);
    e.word_count = 40;
    doc.entries.push_back(std::move(e));
  }
  // One above the highest id used, so the next id does not collide with an entry.
  doc.next_id = 10'001;
  // The totals are summed from the days, not from the 500 entries, so they agree with the day
  // table over the full five years.
  for (const auto& [date, d] : doc.daily) {
    doc.total_success_count += d.count;
    doc.total_words += d.words;
    doc.total_duration_ms += d.duration_ms;
  }
  write(data / "history.json", records::write_pretty(doc));
}

void wiki_pages(const fs::path& data, std::mt19937& rng) {
  const fs::path dir = wiki::wiki_dir_for(data / "settings.json");
  // The range must match the page count below, so that each link names a page that is written. A
  // page may link to itself or to the same page twice.
  std::uniform_int_distribution<int> other(0, 1999);
  for (int i = 0; i < 2000; ++i) {
    records::WikiPage p;
    p.slug = "topic-" + std::to_string(i);
    p.title = "Topic " + std::to_string(i);
    p.kind = i % 3 == 0 ? "person" : "concept";
    p.tags = {"work", i % 2 ? "team" : "planning"};
    p.summary = sentence(rng, 10);
    p.sources = {"2026-12-01"};
    p.updated = "2026-12-01";
    for (int l = 0; l < 4; ++l) {
      p.body += sentence(rng, 30) + " See [[topic-" + std::to_string(other(rng)) + "]].\n\n";
    }
    write(dir / "pages" / (p.slug + ".md"), wiki::render_wiki_page(p));
  }
}

// Takes no generator: the lines differ only in their number, so this step does not affect the
// random text.
void log_file(const fs::path& data) {
  std::string text;
  for (int i = 0; i < 40'000; ++i) {
    text +=
        "2026-12-16T10:00:00.000000Z  INFO merlisk::orchestrator: state change from=Idle "
        "to=Recording n=" +
        std::to_string(i) + "\n";
  }
  write(data / "logs" / "merlisk.log.2026-12-16", text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_scale_data <data folder>\n");
    return 2;
  }
  const fs::path data = argv[1];
  // The fixed seed makes runs repeatable. One generator passes by reference through meetings,
  // history and wiki_pages, so reordering them or adding a draw changes all random text that
  // follows.
  std::mt19937 rng(38);
  write(data / "settings.json", records::write_pretty(default_settings()));
  write(data / ".autostart_initialized", "");
  meetings(data, rng);
  history(data, rng);
  wiki_pages(data, rng);
  log_file(data);
  return 0;
}
