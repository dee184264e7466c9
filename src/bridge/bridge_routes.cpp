#include "bridge/bridge_routes.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <vector>

#include "bridge/http_response.h"
#include "meeting/live_captions.h"
#include "meeting/meeting_store.h"
#include "meeting_recorder/meeting_recorder.h"
#include "records/caption_records.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "records/meeting_records.h"
#include "records/settings.h"
#include "support/atomic_file.h"
#include "support/http_request_reader.h"
#include "support/log.h"

namespace quorbel::bridge {
namespace {

constexpr std::string_view kTarget = "merlisk::bridge";

BridgeAnswer status_answer(const BridgeDeps& deps) {
  const bool active = meeting_is_active(*deps.state);
  const bool auto_record = auto_record_enabled(*deps.state);
  return {200, fmt::format(R"({{"app":"quorbel","meeting_active":{},"auto_record":{}}})", active,
                           auto_record)};
}

BridgeAnswer meetings_answer(const state::AppState& state) {
  return {200, records::write_compact(
                   meeting::meeting_list(meeting::meetings_dir(state.settings_path)))};
}

BridgeAnswer meeting_answer(const state::AppState& state, std::string_view query) {
  // An empty id fails the id rule, so a query without "id=" is not found as well.
  const std::string id = query_id_param(query).value_or("");
  auto meeting = meeting::meeting_load(meeting::meetings_dir(state.settings_path), id);
  if (!meeting.ok()) return {404, std::string(kNotFoundBody)};
  return {200, records::serialize_meeting(*meeting)};
}

BridgeAnswer settings_answer(const state::AppState& state) {
  const Settings settings = load_settings(state.settings_path).value_or(default_settings());
  return {200,
          fmt::format(R"({{"auto_record_meetings":{},"language":{}}})",
                      settings.auto_record_meetings, records::write_compact(settings.language))};
}

BridgeAnswer captions_answer(state::AppState& state, std::string_view body) {
  bool active = meeting_is_active(state);
  if (active) {
    // A body that does not parse is a batch without captions.
    auto batch = records::read_json<records::CaptionBatch>(body);
    std::vector<records::CaptionEvent> to_journal;
    std::shared_ptr<state::CaptionJournal> journal;
    {
      auto captions = state.live_captions.lock();
      if (captions->closed) {
        // Stopped since the look above, and its recorder has taken its captions: these
        // would be kept nowhere, so they are not acknowledged either.
        active = false;
      } else if (batch.ok()) {
        journal = captions->journal;
        for (records::CaptionEvent& event : batch->events) {
          if (meeting::merge_caption_event(*captions, event) && journal) {
            to_journal.push_back(std::move(event));
          }
        }
      }
    }
    // Answered once they are on file, so an acknowledged caption outlives a crash. The
    // requests are routed one at a time, so the journal has them in the store's order.
    if (journal && !to_journal.empty()) journal->append_captions(to_journal);
  }
  return {200, fmt::format(R"({{"meeting_active":{}}})", active)};
}

BridgeAnswer meeting_state_answer(const BridgeDeps& deps, std::string_view body) {
  auto call = records::read_json<records::MeetingState>(body);
  if (!call.ok()) return {400, std::string(kBadBody)};
  state::AppState& state = *deps.state;
  const bool auto_record = auto_record_enabled(state);
  const bool active = meeting_is_active(state);
  if (auto_record && call->in_call && !active) {
    log::info(kTarget, "extension reports Meet call joined; auto-starting recording");
    if (Status started = deps.start_meeting(); !started) {
      log::warn(kTarget, "auto-start failed", {{"e", started.error_text()}});
    }
  } else if (auto_record && !call->in_call && active) {
    log::info(kTarget, "extension reports Meet call left; auto-stopping recording");
    (void)deps.events.emit("meeting-status", records::write_compact(meeting::kMeetingEndedStatus));
    meeting::cmd_stop_meeting(state);
  }
  return {200, fmt::format(R"({{"meeting_active":{},"auto_record":{}}})", meeting_is_active(state),
                           auto_record)};
}

BridgeAnswer settings_patch_answer(const state::AppState& state, std::string_view body) {
  auto patch = records::read_json<records::Patch>(body);
  if (!patch.ok()) return {400, std::string(kBadBody)};
  Status saved;
  {
    // The same lock as the settings command: a save from the Settings view cannot fall
    // between this read and this write and be undone by it.
    auto lock = lock_file(state.settings_path);
    // A settings.json that exists but cannot be read is left as it is.
    saved = records::merge_patch_into_settings(state.settings_path, *patch);
  }
  if (!saved.ok()) {
    log::warn(kTarget, "settings patch not saved", {{"e", saved.error_text()}});
    return {500, std::string(kSaveFailedBody)};
  }
  return {200, std::string(kOkBody)};
}

}  // namespace

bool meeting_is_active(state::AppState& state) { return state::cmd_meeting_active(state); }

bool auto_record_enabled(const state::AppState& state) {
  auto settings = load_settings(state.settings_path);
  return !settings.ok() || settings->auto_record_meetings;
}

std::optional<std::string> query_id_param(std::string_view query) {
  const std::optional<std::string_view> id = net::raw_query_param(query, "id");
  if (!id) return std::nullopt;
  return std::string(*id);
}

BridgeAnswer route_bridge_request(const BridgeDeps& deps, const BridgeRequest& r) {
  if (r.method == "OPTIONS") return {204, ""};
  if (r.method == "GET") {
    if (r.path == "/status") return status_answer(deps);
    if (r.path == "/meetings") return meetings_answer(*deps.state);
    if (r.path == "/meeting") return meeting_answer(*deps.state, r.query);
    if (r.path == "/settings-lite") return settings_answer(*deps.state);
  } else if (r.method == "POST") {
    if (r.path == "/captions") return captions_answer(*deps.state, r.body);
    if (r.path == "/meeting-state") return meeting_state_answer(deps, r.body);
    if (r.path == "/settings-lite") return settings_patch_answer(*deps.state, r.body);
  }
  return {404, std::string(kNotFoundBody)};
}

}  // namespace quorbel::bridge
