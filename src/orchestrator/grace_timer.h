// The grace timer: 200 ms after a push-to-talk press that starts a recording, the event
// GraceTimerExpired on the orchestrator's channel. A timer is never cancelled; the
// transition table decides what its event means by the time it arrives.
//
// Threads: the body of one thread per timer; it shares only the channel's sender.
#pragma once

#include <chrono>

#include "orchestrator/dictation_event.h"
#include "platform/clock.h"
#include "support/channel.h"

namespace quorbel::orchestrator {

inline constexpr std::chrono::milliseconds kGracePeriod{200};

// Sleeps the grace period on `clock`, then sends the event; a closed channel (the
// orchestrator is gone) is ignored.
void grace_timer_thread(ChannelPtr<DictationEvent> sender, platform::Clock& clock);

}  // namespace quorbel::orchestrator
