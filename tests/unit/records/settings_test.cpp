/*
 * Runs load_settings and save_settings on real files in a folder made for each test, and reads and
 * writes the same record without a file. put and get handle raw bytes directly, so faulty input
 * goes in as it is and saved output is compared byte for byte. A missing file loads as the
 * defaults, while one that exists but does not read is an error. Saving over the second kind must
 * leave its old bytes in a side file. Steps within a test share path_, so their order matters.
 */
#include "records/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "records/json_read.h"
#include "records/json_write.h"
#include "test_env/test_folder.h"

namespace quorbel {
namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture object for each test, so no test sees another's files. After SetUp,
// path_ is only a name: nothing exists there until put or save_settings creates it.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_test_folder("settings_");
    path_ = dir_ / "settings.json";
  }
  // Runs even when an ASSERT ended the test early, so the folder is removed either way.
  void TearDown() override { fs::remove_all(dir_); }

  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the next load. Old content is cut off, but missing folders are not created, so
  // dir_ must exist.
  void put(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  // Gives an empty string for a missing file as well as an empty one, so tests that care about the
  // difference use fs::exists.
  std::string get() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir_;
  fs::path path_;
};

// Two brace lines and one line for each of thirteen keys make fifteen lines, with no newline after
// the last brace. Key order and the two-space indent are compared too, so a new setting or a
// changed default must be entered here and in the compact text below.
constexpr const char* kDefaultFile = R"({
  "microphone_id": null,
  "hotkey_push_to_talk": "PageUp",
  "hotkey_toggle": "PageDown",
  "vocabulary": "",
  "beep_on_start": true,
  "beep_on_stop": true,
  "type_into_focused_app": true,
  "save_to_history": true,
  "ai_cleanup": true,
  "language": "en",
  "auto_record_meetings": true,
  "theme": "system",
  "meeting_language": "auto"
})";

// The seven keys a file must have. microphone_id is also absent but reads as none. Five of the
// values differ from the defaults, so a reader that ignored the file would be noticed.
constexpr const char* kSevenRequired =
    R"({"hotkey_push_to_talk":"","hotkey_toggle":"Ctrl+K","vocabulary":"Quorbel",)"
    R"("beep_on_start":false,"beep_on_stop":true,"type_into_focused_app":true,)"
    R"("save_to_history":false})";

TEST_F(SettingsFile, MissingFileGivesDefaultsAndCreatesNothing) {
  auto s = load_settings(path_);
  ASSERT_TRUE(s.ok()) << s.error_text();
  EXPECT_EQ(*s, default_settings());
  EXPECT_FALSE(fs::exists(path_));
  // Two folder levels are missing here. Loading must treat that like a missing file and create
  // neither.
  auto deeper = load_settings(dir_ / "no" / "such" / "settings.json");
  ASSERT_TRUE(deeper.ok());
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(SettingsFile, DefaultsAreWrittenAsFifteenLines) {
  ASSERT_TRUE(save_settings(path_, default_settings()).ok());
  EXPECT_EQ(get(), kDefaultFile);
  // A finished save leaves no temporary file under this name beside the real one.
  EXPECT_FALSE(fs::exists(dir_ / "settings.json.tmp"));
  EXPECT_EQ(records::write_compact(default_settings()),
            R"({"microphone_id":null,"hotkey_push_to_talk":"PageUp","hotkey_toggle":"PageDown",)"
            R"("vocabulary":"","beep_on_start":true,"beep_on_stop":true,)"
            R"("type_into_focused_app":true,"save_to_history":true,"ai_cleanup":true,)"
            R"("language":"en","auto_record_meetings":true,"theme":"system",)"
            R"("meeting_language":"auto"})");
}

TEST_F(SettingsFile, SevenRequiredKeysReadAndTheNextSaveWritesAllThirteen) {
  put(kSevenRequired);
  auto s = load_settings(path_);
  ASSERT_TRUE(s.ok()) << s.error_text();
  EXPECT_FALSE(s->microphone_id.has_value());
  EXPECT_EQ(s->hotkey_push_to_talk, "");
  EXPECT_EQ(s->hotkey_toggle, "Ctrl+K");
  EXPECT_FALSE(s->beep_on_start);
  EXPECT_FALSE(s->save_to_history);
  EXPECT_TRUE(s->ai_cleanup);
  EXPECT_EQ(s->language, "en");
  EXPECT_TRUE(s->auto_record_meetings);
  EXPECT_EQ(s->theme, "system");
  EXPECT_EQ(s->meeting_language, "auto");
  EXPECT_EQ(get(), kSevenRequired);  // reading never touches the file

  ASSERT_TRUE(save_settings(path_, *s).ok());
  const std::string saved = get();
  // Fifteen lines without a final newline hold fourteen newline characters.
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 14);
  for (const char* key : {"\"ai_cleanup\": true", "\"language\": \"en\"", "\"theme\": \"system\"",
                          "\"meeting_language\": \"auto\"", "\"microphone_id\": null",
                          "\"hotkey_push_to_talk\": \"\""}) {
    EXPECT_NE(saved.find(key), std::string::npos) << key;
  }
  // The defaults filled in by the first load are now written out, so the second load must give an
  // equal record.
  auto again = load_settings(path_);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *s);
}

TEST_F(SettingsFile, FaultyFilesReportTheReadersText) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  // The columns show where reading stopped. A missing field or a short array is reported at the
  // closing bracket: `{}` gives column 2. An extra element is reported at its first byte, so the
  // 14th value gives column 69. A repeated key fails at its closing quote, column 46, before its
  // value is read and before the absent required keys are noticed. Text that is not UTF-8 fails as
  // a whole, with no position.
  const std::vector<Case> cases = {
      {"{}", "missing field `hotkey_push_to_talk` at line 1 column 2"},
      {R"(["m","a","b","",true,true,true])",
       "invalid length 7, expected struct Settings with 13 elements at line 1 column 31"},
      {R"([null,"a","b","",true,true,true,true,true,"en",true,"system","auto",1])",
       "trailing characters at line 1 column 69"},
      {R"({"hotkey_push_to_talk":"a","theme":"x","theme":"y"})",
       "duplicate field `theme` at line 1 column 46"},
      {R"({"hotkey_push_to_talk":"a","language":null})",
       "invalid type: null, expected a string at line 1 column 42"},
      {"null", "invalid type: null, expected struct Settings at line 1 column 4"},
      {"{\"vocabulary\":\"\xFF\"}", "stream did not contain valid UTF-8"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    put(c.bytes);
    auto s = load_settings(path_);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error_text(), c.error);
    // A failed load must leave the file's bytes as they were.
    EXPECT_EQ(get(), c.bytes);
  }
}

// Eight elements reach save_to_history, the last required field in order. The other five of the
// thirteen take their defaults.
TEST_F(SettingsFile, ArrayFormOfEightReadsWithDefaultedTail) {
  put(R"([null,"F9","F10","words",false,false,false,false])");
  auto s = load_settings(path_);
  ASSERT_TRUE(s.ok()) << s.error_text();
  EXPECT_EQ(s->hotkey_push_to_talk, "F9");
  EXPECT_EQ(s->vocabulary, "words");
  EXPECT_FALSE(s->type_into_focused_app);
  EXPECT_TRUE(s->ai_cleanup);
  EXPECT_EQ(s->meeting_language, "auto");
}

TEST(SettingsValue, ArgumentFormsReadFromAParsedValue) {
  struct Case {
    std::string json;
    std::string error;
  };
  // A parsed value has no text positions, so these errors carry no line or column. An array that
  // is too long also gets a different message from the one for text: the length 14 is named, not
  // trailing characters.
  const std::vector<Case> cases = {
      {R"([null,"a","b","",true,true,true,true,true,"en",true,"system","auto",1])",
       "invalid length 14, expected fewer elements in array"},
      {R"([null,"a","b","",true,true,true])",
       "invalid length 7, expected struct Settings with 13 elements"},
      {R"([null,"a","b","",true,true,true,true])", "ok"},
      {R"({"hotkey_push_to_talk":1})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto s = records::read_json_value<Settings>(nlohmann::json::parse(c.json));
    // Success is turned into the word "ok", so one column can hold both outcomes.
    EXPECT_EQ(s.ok() ? std::string("ok") : s.error_text(), c.error);
  }
}

TEST_F(SettingsFile, UnknownKeysAreDroppedOnSave) {
  std::string text = kSevenRequired;
  // Inserts before the closing brace. The known key comes after the nested unknown one, so it is
  // read correctly only if the whole unknown value was skipped.
  text.insert(text.size() - 1,
              R"(,"later_version":{"x":[1,2,{"y":null}]},"microphone_id":"USB Mic")");
  put(text);
  auto s = load_settings(path_);
  ASSERT_TRUE(s.ok()) << s.error_text();
  EXPECT_EQ(s->microphone_id, "USB Mic");
  ASSERT_TRUE(save_settings(path_, *s).ok());
  EXPECT_EQ(get().find("later_version"), std::string::npos);
  EXPECT_NE(get().find("\"microphone_id\": \"USB Mic\""), std::string::npos);
}

TEST_F(SettingsFile, SaveRecreatesADeletedFolder) {
  const fs::path nested = dir_ / "gone" / "again" / "settings.json";
  ASSERT_TRUE(save_settings(nested, default_settings()).ok());
  // The first save created these folders, so the second one cannot rely on them still being there.
  fs::remove_all(dir_ / "gone");
  Settings s;
  s.theme = "dark";
  ASSERT_TRUE(save_settings(nested, s).ok());
  auto back = load_settings(nested);
  ASSERT_TRUE(back.ok()) << back.error_text();
  EXPECT_EQ(back->theme, "dark");
}

// The user saving from the page must not destroy a file that only failed to read.
TEST_F(SettingsFile, SavingOverAFileThatDoesNotReadKeepsItAside) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"not JSON", "{\"theme\": \"dark\", "},
      {"not Settings", "{}"},
      {"not UTF-8", std::string("{\"vocabulary\": \"\xff\xfe\"}")},
  };
  Settings chosen;
  chosen.theme = "light";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the copy kept by the previous case, as exactly one is expected below.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    put(c.bytes);
    ASSERT_FALSE(load_settings(path_).ok());
    ASSERT_TRUE(save_settings(path_, chosen).ok());
    auto back = load_settings(path_);
    ASSERT_TRUE(back.ok()) << back.error_text();
    EXPECT_EQ(*back, chosen);
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(dir_)) {
      // Only the start of the name is checked; whatever follows it is left open.
      if (e.path().filename().string().starts_with("settings.json.corrupt-"))
        kept.push_back(e.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream in(kept[0], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), c.bytes);
  }
  // A file that reads is simply replaced.
  ASSERT_TRUE(save_settings(path_, default_settings()).ok());
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 2u);  // settings.json and the one file kept above
}

TEST_F(SettingsFile, UnreadableEntryIsAnErrorNotDefaults) {
  // Something exists at the path but cannot be read as a file, so this must not fall into the
  // missing-file case that gives defaults.
  fs::create_directories(path_);  // a folder where the file should be
  auto s = load_settings(path_);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error_text().find("os error"), std::string::npos) << s.error_text();
  // Saving cannot replace a folder either, and says so.
  auto saved = save_settings(path_, default_settings());
  EXPECT_FALSE(saved.ok());
  EXPECT_TRUE(fs::is_directory(path_));
}

}  // namespace
}  // namespace quorbel
