#include "detector/meeting_detector.h"

#include "support/log.h"

namespace quorbel::detector {

void start_meeting_detector(const AppHandle&) {
  log::debug("merlisk::detector", "meeting-window detector is not available in this build");
}

}  // namespace quorbel::detector
