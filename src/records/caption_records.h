// The bodies the companion browser extension posts to the caption bridge: live captions
// (`CaptionBatch` of `CaptionEvent`), whether the user is in a call (`MeetingState`), and
// a change of the auto-record setting (`Patch`). Read only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.h"
#include "support/result.h"

namespace quorbel::records {

// One version of one caption line; later events with the same `id` are newer versions.
struct CaptionEvent {
  std::string id;
  std::uint64_t ts = 0;  // Unix ms
  std::string name;      // the speaker as the call shows them
  std::string text;

  static constexpr std::string_view record_name = "CaptionEvent";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("id", &CaptionEvent::id), required("ts", &CaptionEvent::ts),
                      required("name", &CaptionEvent::name), required("text", &CaptionEvent::text)};
  }
  bool operator==(const CaptionEvent&) const = default;
};

struct CaptionBatch {
  std::vector<CaptionEvent> events;  // applied in this order

  static constexpr std::string_view record_name = "CaptionBatch";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{defaulted("events", &CaptionBatch::events)};
  }
  bool operator==(const CaptionBatch&) const = default;
};

struct MeetingState {
  bool in_call = false;

  static constexpr std::string_view record_name = "MeetingState";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("in_call", &MeetingState::in_call)};
  }
  bool operator==(const MeetingState&) const = default;
};

struct Patch {
  std::optional<bool> auto_record_meetings;  // none leaves the setting as it is

  static constexpr std::string_view record_name = "Patch";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{optional("auto_record_meetings", &Patch::auto_record_meetings)};
  }
  bool operator==(const Patch&) const = default;
};

// Applies `patch` to settings.json at `settings_path` and writes the whole settings back,
// also when nothing changed. Only a missing file starts from the defaults: a file that
// exists but cannot be read is left untouched and its error returned, since rewriting
// it from defaults would silently throw away every other setting.
Status merge_patch_into_settings(const std::filesystem::path& settings_path, const Patch& patch);

}  // namespace quorbel::records
