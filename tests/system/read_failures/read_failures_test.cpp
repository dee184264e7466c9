// A data file whose read fails (here: no descriptor is free, so the open fails with
// EMFILE) may hold everything the user has. Its writer must neither move it aside as
// damaged nor write over it: the write is refused, and goes through once the file reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "history/seen_achievements.h"
#include "meeting/meeting_store.h"
#include "records/coach_records.h"
#include "records/settings.h"
#include "records/summary_cache.h"
#include "records/wiki_records.h"
#include "support/atomic_file.h"
#include "support/result.h"
#include "test_env/no_free_descriptors.h"
#include "test_env/test_folder.h"
#include "wiki/wiki_pages.h"

namespace quorbel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRefused =
    "could not be read, so it is not replaced: Too many open files (os error 24)";

struct Writer {
  const char* file;  // under the data folder
  // Writes the file through the program's own function; `round` 0 makes the user's file,
  // 1 a different content that would replace it.
  std::function<Status(const fs::path& data, int round)> write;
};

const Writer kWriters[] = {
    {"settings.json",
     [](const fs::path& d, int round) {
       Settings s;
       s.theme = round == 0 ? "dark" : "light";
       return save_settings(d / "settings.json", s);
     }},
    {"achievements.json",
     [](const fs::path& d, int round) {
       return history::cmd_save_seen_achievements(d / "settings.json",
                                                  {"first-" + std::to_string(round)});
     }},
    {"coach_history.json",
     [](const fs::path& d, int round) {
       records::HistoryPoint point;
       point.score = 50 + static_cast<std::uint32_t>(round);
       point.date_str = "2025-01-0" + std::to_string(round + 1);
       return records::record_coach_history_point(d / "coach_history.json", point, 1000);
     }},
    {"language.json",
     [](const fs::path& d, int round) {
       records::LanguageAnalysis analysis;
       analysis.score = 70 + static_cast<std::uint32_t>(round);
       return records::save_language_analysis(d / "language.json", analysis);
     }},
    {"summaries.json",
     [](const fs::path& d, int round) {
       records::Cache cache;
       cache.days["2025-01-01"] = {static_cast<std::uint64_t>(round + 1), "a day", 1000};
       return records::save_summaries(d / "summaries.json", cache);
     }},
    {"wiki/state.json",
     [](const fs::path& d, int round) {
       return records::mark_day_processed(d / "wiki", round == 0 ? "2025-01-01" : "2025-01-02",
                                          1000);
     }},
    {"wiki/pages/focus.md",
     [](const fs::path& d, int round) {
       wiki::WikiPage page;
       page.slug = "focus";
       page.title = "Focus";
       page.body = round == 0 ? "What the user wrote." : "Something else.";
       return wiki::write_wiki_page(d / "wiki", page);
     }},
    {"meetings/m-1.json",
     [](const fs::path& d, int round) {
       records::Meeting meeting;
       meeting.id = "m-1";
       meeting.duration_ms = 1000 + static_cast<std::uint64_t>(round);
       return meeting::meeting_save(meeting::meetings_dir(d / "settings.json"), meeting);
     }},
};

std::string read_bytes(const fs::path& p) {
  return read_file_if_exists(p, kJsonFileLimit).value_or(std::nullopt).value_or("<none>");
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReadFailure, EveryWriterKeepsTheFileItCouldNotReadAndRefusesTheWrite) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.file);
    const fs::path data = test::fresh_test_folder("read_failure_");
    const fs::path path = data / writer.file;
    ASSERT_TRUE(writer.write(data, 0).ok());
    const std::string users = read_bytes(path);
    const auto names = names_in(path.parent_path());

    bool full = false;
    Status later = ok_status();
    {
      test::NoFreeDescriptors none;
      full = none.full();
      later = writer.write(data, 1);
    }
    ASSERT_TRUE(full) << "the descriptor table did not fill";
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error_text(), kRefused);
    EXPECT_EQ(read_bytes(path), users);
    EXPECT_EQ(names_in(path.parent_path()), names);  // nothing set aside, no temporary

    // Once the file reads again, the same write replaces it.
    ASSERT_TRUE(writer.write(data, 1).ok());
    EXPECT_NE(read_bytes(path), users);
    EXPECT_EQ(names_in(path.parent_path()), names);
    fs::remove_all(data);
  }
}

}  // namespace
}  // namespace quorbel
