#include "detector/meeting_detector.h"

#include "support/log.h"

namespace quorbel::detector {

void meeting_detector_thread(AppHandle, std::stop_token) {
  log::debug("merlisk::detector", "meeting-window detector is not available in this build");
}

}  // namespace quorbel::detector
