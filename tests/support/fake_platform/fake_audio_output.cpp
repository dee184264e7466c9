/*
 * Opening hands out a playback object that holds no state of its own: every play goes back to the
 * fake's counters and settings under the fake's mutex. A failure or duration set after opening
 * therefore applies to playbacks already open.
 */
#include "fake_platform/fake_audio_output.h"

namespace quorbel::platform {

class FakePlayback final : public AudioPlayback {
 public:
  // Keeps a plain reference, so the fake must outlive every playback it opened.
  explicit FakePlayback(FakeAudioOutput& out) : out_(out) {}
  Result<std::optional<std::uint64_t>> play_mp3(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(out_.mu_);
    // A failed play changes neither the count nor the last clip size.
    if (out_.play_error_) return error(*out_.play_error_);
    ++out_.plays_;
    // The bytes are not decoded; even an empty clip counts as a play.
    out_.last_size_ = bytes.size();
    return out_.duration_;
  }

 private:
  FakeAudioOutput& out_;
};

Result<std::unique_ptr<AudioPlayback>> FakeAudioOutput::open_default() {
  std::lock_guard lock(mu_);
  if (open_error_) return error(*open_error_);
  ++opens_;
  return std::unique_ptr<AudioPlayback>(new FakePlayback(*this));
}

void FakeAudioOutput::fail_opens(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  open_error_ = std::move(e);
}

void FakeAudioOutput::fail_plays(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  play_error_ = std::move(e);
}

void FakeAudioOutput::set_duration_ms(std::optional<std::uint64_t> ms) {
  std::lock_guard lock(mu_);
  duration_ = ms;
}

int FakeAudioOutput::opens() const {
  std::lock_guard lock(mu_);
  return opens_;
}

int FakeAudioOutput::plays() const {
  std::lock_guard lock(mu_);
  return plays_;
}

std::size_t FakeAudioOutput::last_clip_size() const {
  std::lock_guard lock(mu_);
  return last_size_;
}

}  // namespace quorbel::platform
