// The user's thirteen settings and settings.json. The settings are not cached: each
// user reads the file when it needs a value. A missing file reads as the defaults and
// is not created; a file that exists but cannot be read is an error (never silently
// replaced by defaults). Saving writes the whole record, pretty, through a temporary
// file renamed over settings.json. Every function may be called from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record.h"
#include "support/result.h"

namespace quorbel {

struct Settings {
  std::optional<std::string> microphone_id;
  std::string hotkey_push_to_talk = "PageUp";
  std::string hotkey_toggle = "PageDown";
  std::string vocabulary;
  bool beep_on_start = true;
  bool beep_on_stop = true;
  bool type_into_focused_app = true;
  bool save_to_history = true;
  bool ai_cleanup = true;
  std::string language = "en";
  bool auto_record_meetings = true;
  std::string theme = "system";
  std::string meeting_language = "auto";

  bool operator==(const Settings&) const = default;

  static constexpr std::string_view record_name = "Settings";
  static constexpr auto record_fields() {
    using namespace records::fields;
    return std::tuple{optional("microphone_id", &Settings::microphone_id),
                      required("hotkey_push_to_talk", &Settings::hotkey_push_to_talk),
                      required("hotkey_toggle", &Settings::hotkey_toggle),
                      required("vocabulary", &Settings::vocabulary),
                      required("beep_on_start", &Settings::beep_on_start),
                      required("beep_on_stop", &Settings::beep_on_stop),
                      required("type_into_focused_app", &Settings::type_into_focused_app),
                      required("save_to_history", &Settings::save_to_history),
                      defaulted("ai_cleanup", &Settings::ai_cleanup),
                      defaulted("language", &Settings::language),
                      defaulted("auto_record_meetings", &Settings::auto_record_meetings),
                      defaulted("theme", &Settings::theme),
                      defaulted("meeting_language", &Settings::meeting_language)};
  }
};

// The values used while settings.json does not exist.
Settings default_settings();

// Reads settings.json: defaults when the entry cannot be examined (missing file);
// otherwise the file's record, or an error carrying the read failure's or the
// reader's text.
Result<Settings> load_settings(const std::filesystem::path& path);

// Writes the whole record, pretty, creating the parent folders first. A settings.json
// that exists but does not read is first moved aside as "settings.json.corrupt-<unix_ms>".
Status save_settings(const std::filesystem::path& path, const Settings& settings);

// The data file or folder `name` in the folder of settings.json, where every other file
// of the program's data lives.
inline std::filesystem::path beside_settings(const std::filesystem::path& settings_path,
                                             std::string_view name) {
  return settings_path.parent_path() / name;
}

}  // namespace quorbel
