/*
 * Blocks its own thread for the grace period, then sends a single expiry event.
 */
#include "orchestrator/grace_timer.h"

namespace quorbel::orchestrator {

void grace_timer_thread(ChannelPtr<DictationEvent> sender, platform::Clock& clock) {
  clock.sleep_for(kGracePeriod);
  (void)sender->send(DictationEvent::GraceTimerExpired);
}

}  // namespace quorbel::orchestrator
