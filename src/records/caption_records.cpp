#include "records/caption_records.h"

#include "records/settings.h"

namespace quorbel::records {

Status merge_patch_into_settings(const std::filesystem::path& settings_path, const Patch& patch) {
  // load_settings gives the defaults only for a missing file and an error otherwise.
  auto settings = load_settings(settings_path);
  if (!settings.ok()) return settings.error();
  if (patch.auto_record_meetings) {
    settings->auto_record_meetings = *patch.auto_record_meetings;
  }
  return save_settings(settings_path, *settings);
}

}  // namespace quorbel::records
