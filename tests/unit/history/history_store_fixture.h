// A history file in a folder of the test's own, and the entries the tests add.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "records/json_read.h"
#include "test_env/scoped_env.h"
#include "test_env/test_folder.h"

namespace quorbel::history::store_testing {

namespace fs = std::filesystem;
using records::DayStat;
using records::Entry;
using records::Persisted;

using test::ScopedTimeZone;

// New York's rules written out, so the test needs no zone database.
constexpr const char* kNewYork = "EST5EDT,M3.2.0/2,M11.1.0/2";
// 2025-03-09 12:00 and 2025-03-10 23:59 New York time (EDT).
constexpr std::uint64_t kMarch9Noon = 1741536000000;
// Lies 35 h 59 min after kMarch9Noon and already reads 03:59 on the 11th in UTC, so a day taken in
// UTC rather than local time gives a different key.
constexpr std::uint64_t kMarch10At2359 = 1741665540000;

// The id stays unset, since the store hands it out on adding. The word count is taken as given and
// not counted from the text, so a test can pick figures that are easy to sum.
inline Entry success(std::uint64_t ts, std::uint64_t words, std::uint64_t duration,
                     std::string text = "some words") {
  Entry e;
  e.timestamp_unix_ms = ts;
  e.word_count = words;
  e.duration_ms = duration;
  e.text = std::move(text);
  return e;
}

// The error being set is what makes an entry count as failed; text and word count stay at their
// defaults.
inline Entry failure(std::uint64_t ts, std::uint64_t duration,
                     std::string message = "network down") {
  Entry e;
  e.timestamp_unix_ms = ts;
  e.duration_ms = duration;
  e.error = std::move(message);
  return e;
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_test_folder("history_store_");
    path_ = dir_ / "history.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write_file(const fs::path& p, const std::string& bytes) {
    // Binary mode keeps line ends as given, so bytes can be compared exactly on Windows too.
    std::ofstream out(p, std::ios::binary);
    out << bytes;
  }
  std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  Persisted read_persisted() {
    auto r = records::read_json<Persisted>(read_file(path_));
    EXPECT_TRUE(r.ok()) << r.error_text();
    // A file that does not parse has already failed the test above; the empty record lets the
    // caller go on without dereferencing an error.
    return r.ok() ? *r : Persisted{};
  }
  std::vector<fs::path> files_in_dir() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    // Directory order is unspecified. Sorted, "history.json" comes before any name that extends
    // it, so tests can index the result.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
  fs::path path_;
};

}  // namespace quorbel::history::store_testing
