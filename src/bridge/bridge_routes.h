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
// A is meeting_is_active, B auto_record_enabled. Routes that need AppState answer 500
// {"error":"not ready"} before it is registered.
//
// Threads: called on the bridge thread; takes AppState's locks one at a time, briefly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/app_handle.h"

namespace quorbel::bridge {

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

// Whether a meeting records; false while AppState is not registered.
bool meeting_is_active(const AppHandle& app);

// The setting auto_record_meetings, read afresh; true while AppState is not registered
// or settings.json cannot be read.
bool auto_record_enabled(const AppHandle& app);

BridgeAnswer route_bridge_request(const AppHandle& app, const BridgeRequest& request);

// The value of the first "&"-separated part of the query that starts with "id=" (what
// follows, possibly empty, not percent-decoded); none without such a part.
std::optional<std::string> query_id_param(std::string_view query);

}  // namespace quorbel::bridge
