// Playback that only counts: every clip played, with the duration the test chose.
//
// Threads: everything is thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/audio_output.h"

namespace quorbel::platform {

class FakeAudioOutput final : public AudioOutput {
 public:
  Result<std::unique_ptr<AudioPlayback>> open_default() override;

  // -- control face --
  void fail_opens(std::optional<std::string> e);
  void fail_plays(std::optional<std::string> e);
  // The duration play_mp3 reports (none: unknown); 100 ms by default.
  void set_duration_ms(std::optional<std::uint64_t> ms);
  int opens() const;
  int plays() const;
  std::size_t last_clip_size() const;

 private:
  friend class FakePlayback;
  mutable std::mutex mu_;
  std::optional<std::string> open_error_;        // guarded by mu_
  std::optional<std::string> play_error_;        // guarded by mu_
  std::optional<std::uint64_t> duration_ = 100;  // guarded by mu_
  int opens_ = 0;                                // guarded by mu_
  int plays_ = 0;                                // guarded by mu_
  std::size_t last_size_ = 0;                    // guarded by mu_
};

}  // namespace quorbel::platform
