// The meeting features built over a SignedInApp's fakes, as set-up builds them over the
// program's: a recorder of its own recorders and, beside it, the caption bridge's routes
// whose auto-start starts a meeting with that recorder. The tests that include this link
// meeting_recorder and bridge.
#pragma once

#include <memory>
#include <optional>

#include "bridge/bridge_routes.h"
#include "fake_platform/desktop_events.h"
#include "framework/page_events.h"
#include "meeting_recorder/meeting_recorder.h"
#include "signed_in_app/signed_in_app.h"

namespace quorbel::test {

inline meeting::RecorderDeps recorder_deps(SignedInApp& t) {
  return meeting::RecorderDeps{t.fake.audio_input,
                               t.fake.clock,
                               desktop_events(t.fake.desktop),
                               t.state,
                               *t.client,
                               std::make_shared<meeting::MeetingRecorders>()};
}

inline bridge::BridgeDeps bridge_deps(const meeting::RecorderDeps& recorder) {
  return bridge::BridgeDeps{recorder.state, recorder.events, [recorder] {
                              return meeting::cmd_start_meeting(recorder, std::nullopt);
                            }};
}

}  // namespace quorbel::test
