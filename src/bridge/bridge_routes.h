// What the caption bridge does for each request once it is read: the eight routes of the
// companion extension, matched by method and exact path.
//
//   OPTIONS  any              204, empty
//   GET      /status          {"app":"quorbel","meeting_active":A,"auto_record":B}
//   GET      /meetings        the compact meeting list
//   GET      /meeting?id=     the compact meeting; 404 when it cannot be loaded
//   GET      /settings-lite   {"auto_record_meetings":..,"language":..}
//   POST     /captions        merged and journaled while a meeting records, answered once
//                             on file; {"meeting_active":A}, false for a meeting whose
//                             recorder has already taken its captions
//   POST     /meeting-state   with auto-record on, the call starts and stops meetings
//   POST     /settings-lite   changes auto_record_meetings; {"ok":true}
//   anything else             404 {"error":"not found"}
//
// A is meeting_is_active, B auto_record_enabled.
//
// Threads: called on the bridge thread; takes AppState's locks one at a time, briefly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/page_events.h"
#include "state/app_state.h"
#include "support/result.h"

namespace quorbel::bridge {

// What the routes use.
struct BridgeDeps {
  std::shared_ptr<state::AppState> state;
  PageEvents events;
  // Starts a meeting as the start command does without a language.
  std::function<Status()> start_meeting;
};

struct BridgeRequest {
  std::string_view method;
  std::string_view path;
  std::string_view query;
  std::string_view body;
};

struct BridgeAnswer {
  int status = 200;
  std::string body;

  bool operator==(const BridgeAnswer&) const = default;
};

// Whether a meeting records.
bool meeting_is_active(state::AppState& state);

// The setting auto_record_meetings, read afresh; true when settings.json cannot be read.
bool auto_record_enabled(const state::AppState& state);

BridgeAnswer route_bridge_request(const BridgeDeps& deps, const BridgeRequest& request);

// The value of the first "&"-separated part of the query that starts with "id=" (what
// follows, possibly empty, not percent-decoded); none without such a part.
std::optional<std::string> query_id_param(std::string_view query);

}  // namespace quorbel::bridge
