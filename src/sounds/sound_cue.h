// The short sound played when a recording starts, when it stops and when a hotkey is
// pressed while a transcription still runs. One clip serves all three; it is built into
// the program from sounds/cue.mp3.
//
// Threads: every function may be called from any thread. A cue never holds up its
// caller beyond play_sound itself: the others run it on a thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "framework/task_spawner.h"
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "support/result.h"

namespace quorbel::sounds {

// The embedded MP3 clip.
std::span<const std::uint8_t> cue_clip();

// How long a cue keeps the output open: the clip's duration (2 s when the decoder cannot
// tell it) plus 100 ms, since closing the output earlier would cut the sound off.
std::chrono::milliseconds cue_hold_time(std::optional<std::uint64_t> clip_duration_ms);

// Plays the cue on the default output and returns once it has finished, or the error of
// opening the output or decoding and playing the clip.
Status play_sound(platform::AudioOutput& output, platform::Clock& clock);

// Thread body: play_sound; a failure is the warning "sound playback failed" with `e`.
void sound_playback_thread(platform::AudioOutput& output, platform::Clock& clock);

// What a feature holds to sound the cue without waiting for it: each cue runs as a task
// of the runtime, so cues may overlap. The output and the clock must outlive every task
// started.
class CuePlayer {
 public:
  CuePlayer(TaskSpawner spawner, platform::AudioOutput& output, platform::Clock& clock)
      : spawner_(spawner), output_(&output), clock_(&clock) {}

  // Starts a cue and returns at once; a refused task is logged by the spawner.
  void play_async() const;

 private:
  TaskSpawner spawner_;
  platform::AudioOutput* output_;
  platform::Clock* clock_;
};

}  // namespace quorbel::sounds
