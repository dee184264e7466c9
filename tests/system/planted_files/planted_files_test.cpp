// What stands under a data file's name may be anything: a FIFO (whose open or read would
// wait for a writer for ever), a link to a device that never ends, a file far larger
// than any the program writes. Every reader must pass it over at once, with a warning,
// as it passes over a damaged file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "history/history_store.h"
#include "history/seen_achievements.h"
#include "log_capture/log_capture.h"
#include "meeting/meeting_store.h"
#include "records/coach_records.h"
#include "records/settings.h"
#include "records/summary_cache.h"
#include "records/wiki_records.h"
#include "support/atomic_file.h"
#include "test_env/test_folder.h"
#include "wiki/wiki_pages.h"
#include "wiki/wiki_state.h"

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each value is one run of the suite: plant() turns it into a named pipe or a symlink to
// /dev/zero.
enum class Plant { Fifo, DevZero };

struct Reader {
  const char* file;  // under the data folder
  // Reads through the program's own function; true when it passed the file over.
  std::function<bool(const fs::path& data)> read;
};

// Each entry gets the data folder and builds its own path. Loaders that return a result must fail,
// and those that return a collection must give an empty one; the meeting entry checks both.
// Emptiness alone could also mean a file without records, so the test looks for the logged warning
// too.
const Reader kReaders[] = {
    {"settings.json", [](const fs::path& d) { return !load_settings(d / "settings.json").ok(); }},
    {"summaries.json",
     [](const fs::path& d) { return records::load_summaries(d / "summaries.json").days.empty(); }},
    {"history.json",
     [](const fs::path& d) {
       return history::history_list(*history::history_load(d / "history.json", 500)).empty();
     }},
    {"coach_history.json",
     [](const fs::path& d) { return !records::load_coach_history(d / "coach_history.json").ok(); }},
    {"language.json",
     [](const fs::path& d) { return !records::load_language_analysis(d / "language.json").ok(); }},
    {"achievements.json",
     [](const fs::path& d) {
       // Takes the path of settings.json although the planted file is achievements.json, which is
       // looked up from it.
       return !history::cmd_get_seen_achievements(d / "settings.json").ok();
     }},
    {"meetings/m-1.json",
     [](const fs::path& d) {
       const fs::path dir = meeting::meetings_dir(d / "settings.json");
       auto loaded = meeting::meeting_load(dir, "m-1");
       // The exact error text matters: a load that failed for another reason, such as a missing
       // file, must not count as passing this one over.
       return meeting::meeting_list(dir).empty() && !loaded.ok() &&
              loaded.error_text() == kNotRegularFile;
     }},
    {"wiki/pages/f.md",
     [](const fs::path& d) { return wiki::list_wiki_pages(d / "wiki").empty(); }},
    {"wiki/state.json",
     [](const fs::path& d) {
       return records::load_wiki_state(d / "wiki").processed_dates.empty();
     }},
    {"wiki/log.md", [](const fs::path& d) { return wiki::wiki_log_tail(d / "wiki", 5).empty(); }},
};

class PlantedFiles : public ::testing::TestWithParam<Plant> {
 protected:
  void SetUp() override { data = test::fresh_test_folder("planted_"); }
  void TearDown() override { fs::remove_all(data); }

  // Creates the parent folders first, since entries such as wiki/pages/f.md lie below the data
  // folder.
  void plant(const fs::path& path) {
    fs::create_directories(path.parent_path());
    if (GetParam() == Plant::Fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    } else {
      fs::create_symlink("/dev/zero", path);
    }
  }

  fs::path data;
};

TEST_P(PlantedFiles, EveryReaderPassesItOverAtOnceWithAWarning) {
  for (const Reader& reader : kReaders) {
    SCOPED_TRACE(reader.file);
    const fs::path path = data / reader.file;
    plant(path);
    // Made anew for each reader, so a warning about an earlier file cannot satisfy the check for
    // this one.
    test::LogCapture capture;
    // Runs on a thread of its own so that a read that blocks can be timed. Without launch::async
    // the call might be deferred, and wait_for would then never report ready.
    auto read = std::async(std::launch::async, [&] { return reader.read(data); });
    if (read.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the reader waits on the planted file";
      // Lets a reader stuck in the FIFO's open or read go on, so the test can end.
      const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      // With O_NONBLOCK, opening a FIFO for writing fails at once when no reader has it open,
      // hence the test of fd. When it succeeds, closing it again gives the reader end of file.
      if (fd >= 0) ::close(fd);
    }
    EXPECT_TRUE(read.get());
    EXPECT_TRUE(capture.contains("data file is not a regular file; passed over"));
    // Removes the link itself, not /dev/zero, and leaves the folder without this plant for the
    // next reader.
    fs::remove(path);
  }
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedFiles, ::testing::Values(Plant::Fifo, Plant::DevZero),
                         [](const auto& info) {
                           return info.param == Plant::Fifo ? "Fifo" : "LinkToDevZero";
                         });

// Plants both obstacles at the temporary names: a plain open of the FIFO for writing would wait
// for a reader, and a write through the link would land in elsewhere.txt.
TEST(PlantedTemporary, ASaveMakesItsTemporaryFileAfreshWithoutWaitingOrFollowingALink) {
  const fs::path data = test::fresh_test_folder("planted_tmp_");
  const fs::path target = data / "elsewhere.txt";
  { std::ofstream(target) << "keep me"; }
  ASSERT_EQ(::mkfifo((data / "settings.json.tmp").c_str(), 0644), 0);
  fs::create_symlink(target, data / "history.json.tmp");
  auto saved = std::async(std::launch::async, [&] {
    // The second save runs only if the first succeeded, so a true result covers both.
    return write_file_atomic(data / "settings.json", "{}").ok() &&
           write_file_atomic(data / "history.json", "{}").ok();
  });
  if (saved.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "the save waits on the planted temporary file";
    // The reverse of the reader's case: a non-blocking open for reading succeeds even without a
    // writer, and lets a writer stuck in its open go on.
    const int fd = ::open((data / "settings.json.tmp").c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  EXPECT_TRUE(saved.get());
  std::ifstream in(target);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "keep me");
  // The first star unwraps the result, the second the optional that is empty when there is no
  // file.
  EXPECT_EQ(**read_file_if_exists(data / "history.json", kJsonFileLimit), "{}");
  fs::remove_all(data);
}

TEST(OversizedFile, IsPassedOverUnreadAndSetAsideBeforeItIsReplaced) {
  const fs::path data = test::fresh_test_folder("oversized_");
  const fs::path path = data / "history.json";
  {
    // Sparse: no disk is used, yet reading it whole would take 65 MiB.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // 65 << 20 is 68157440 bytes, one MiB above the limit of 67108864 named in the error below.
    ASSERT_EQ(::ftruncate(fd, (std::int64_t{65} << 20)), 0);
    ::close(fd);
  }
  test::LogCapture capture;
  auto bytes = read_file_if_exists(path, kJsonFileLimit);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error_text(), "larger than 67108864 bytes");
  EXPECT_TRUE(capture.contains("data file too large; passed over"));

  // Loading still yields a usable, empty store. The entry added next makes it save, and that save
  // must move the big file aside first.
  auto store = history::history_load(path, 500);
  EXPECT_TRUE(history::history_list(*store).empty());
  (void)history::history_add(*store, {1, 1'765'000'000'000, 1000, 2, "two words", std::nullopt});
  int set_aside = 0;
  for (const auto& e : fs::directory_iterator(data)) {
    if (e.path().filename().string().starts_with("history.json.corrupt-")) {
      ++set_aside;
      // The full size shows that the original itself was moved, not a shortened copy.
      EXPECT_EQ(e.file_size(), std::uint64_t{65} << 20);
    }
  }
  EXPECT_EQ(set_aside, 1);
  fs::remove_all(data);
}

}  // namespace
}  // namespace quorbel
