// Shared pieces of the record tests: a table row for reading a record from text, and a
// temporary folder that each test gets to itself.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "records/json_read.h"
#include "test_env/test_folder.h"

namespace quorbel::records::testing {

// One read of `text` as T: either the record it must give, or the error text it must
// fail with. An expected error without " at line " is compared with the position cut
// off, for faults whose column the reader may place at either of two bytes.
template <class T>
struct ReadCase {
  std::string name;
  std::string text;
  std::optional<T> value;
  std::string error;
};

inline std::string without_position(const std::string& text) {
  auto at = text.rfind(" at line ");
  return at == std::string::npos ? text : text.substr(0, at);
}

template <class T>
void expect_reads(const std::vector<ReadCase<T>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.text);
    auto got = read_json<T>(c.text);
    if (c.value) {
      ASSERT_TRUE(got.ok()) << got.error_text();
      EXPECT_EQ(*got, *c.value);
    } else {
      ASSERT_FALSE(got.ok());
      if (c.error.find(" at line ") == std::string::npos) {
        EXPECT_EQ(without_position(got.error_text()), c.error);
      } else {
        EXPECT_EQ(got.error_text(), c.error);
      }
    }
  }
}

// A fresh folder of the running test, removed afterwards.
class TempDir {
 public:
  TempDir() : path_(quorbel::test::fresh_test_folder("records_")) {}
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The names of the folder's entries, sorted.
inline std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quorbel::records::testing
