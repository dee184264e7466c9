/*
 * Plays the embedded clip by opening the output, starting the clip and sleeping on the given clock
 * until it should be over. The thread body turns a failure into a log line, and the player hands
 * that body to the spawner.
 */
#include "sounds/sound_cue.h"

#include <thread>

#include "support/log.h"

namespace quorbel::sounds {

// Defined in the source generated from sounds/cue.mp3 at build time.
extern const std::uint8_t kCueClip[];
extern const std::size_t kCueClipSize;

std::span<const std::uint8_t> cue_clip() { return {kCueClip, kCueClipSize}; }

std::chrono::milliseconds cue_hold_time(std::optional<std::uint64_t> clip_duration_ms) {
  // A known 1500 ms clip gives 1600 ms, an unknown duration 2100 ms.
  const auto clip = std::chrono::milliseconds(clip_duration_ms.value_or(2000));
  return clip + std::chrono::milliseconds(100);
}

Status play_sound(platform::AudioOutput& output, platform::Clock& clock) {
  Result<std::unique_ptr<platform::AudioPlayback>> playback = output.open_default();
  if (!playback.ok()) return playback.error();
  Result<std::optional<std::uint64_t>> duration = (*playback)->play_mp3(cue_clip());
  if (!duration.ok()) return duration.error();
  // `playback` must stay in scope across this sleep, as its destruction ends the sound.
  clock.sleep_for(cue_hold_time(*duration));
  return {};  // the output closes here, after the clip has played out
}

void sound_playback_thread(platform::AudioOutput& output, platform::Clock& clock) {
  Status s = play_sound(output, clock);
  if (!s.ok()) log::warn("merlisk::sounds", "sound playback failed", {{"e", s.error_text()}});
}

// The lambda copies the two pointers instead of `this`, so the CuePlayer itself may be gone when
// the task runs.
void CuePlayer::play_async() const {
  (void)spawner_.spawn(
      [output = output_, clock = clock_] { sound_playback_thread(*output, *clock); });
}

}  // namespace quorbel::sounds
