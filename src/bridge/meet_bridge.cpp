#include "bridge/meet_bridge.h"

#include "support/log.h"

namespace quorbel::bridge {

void start_meet_bridge(const AppHandle&) {
  log::debug("merlisk::bridge", "caption bridge is not available in this build");
}

}  // namespace quorbel::bridge
