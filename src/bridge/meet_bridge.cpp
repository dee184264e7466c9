#include "bridge/meet_bridge.h"

#include "support/log.h"

namespace quorbel::bridge {

void meet_bridge_thread(AppHandle, std::stop_token) {
  log::debug("merlisk::bridge", "caption bridge is not available in this build");
}

}  // namespace quorbel::bridge
