/*
 * Each successful start creates one Capture shared between the returned stream and this fake. The
 * stream owns it and the fake keeps a weak reference, so destroying the stream also drops the
 * capture from later feeds and counts. Feeding collects the device's captures under mu_, releases
 * it, then runs each callback under that capture's own mutex. The two locks are not nested, which
 * lets a callback call back into the device lists or start another capture.
 */
#include "fake_platform/fake_audio_input.h"

#include <algorithm>

namespace quorbel::platform {

struct FakeAudioInput::Capture {
  std::string device;
  // Not recursive: a callback must not stop or destroy its own stream, nor call running(), because
  // its thread already holds this mutex.
  std::mutex mu;        // held while a callback runs, so stop() waits for it
  bool running = true;  // guarded by mu
  AudioDataCallback on_data;
  AudioErrorCallback on_error;
};

namespace {

class FakeStream final : public AudioStream {
 public:
  explicit FakeStream(std::shared_ptr<FakeAudioInput::Capture> c) : c_(std::move(c)) {}
  // A feed on another thread may still hold the capture after the stream is gone; clearing the
  // flag here keeps it from calling into an owner that no longer exists.
  ~FakeStream() override { stop(); }
  // Once this returns, no callback of this stream is running and none will start. Repeated calls
  // are harmless.
  void stop() override {
    std::lock_guard lock(c_->mu);
    c_->running = false;
  }

 private:
  std::shared_ptr<FakeAudioInput::Capture> c_;
};

}  // namespace

FakeAudioInput::FakeAudioInput()
    : inputs_{"Microphone"}, default_input_("Microphone"), default_output_("Speakers") {}

Result<std::vector<std::string>> FakeAudioInput::input_devices() {
  std::lock_guard lock(mu_);
  if (list_fail_) return error(*list_fail_);
  return inputs_;
}

Result<std::optional<std::string>> FakeAudioInput::default_input() {
  std::lock_guard lock(mu_);
  return default_input_;
}

Result<std::optional<std::string>> FakeAudioInput::default_output() {
  std::lock_guard lock(mu_);
  return default_output_;
}

Result<StreamConfig> FakeAudioInput::default_config(const std::string& device) {
  std::lock_guard lock(mu_);
  // A config set by the test wins even for a device that no list names.
  auto it = configs_.find(device);
  if (it != configs_.end()) return it->second;
  // Without a set config, a listed input or the default output gets StreamConfig's defaults. At
  // first "Speakers" therefore succeeds, while an unlisted "Headset" is an error.
  bool known = std::find(inputs_.begin(), inputs_.end(), device) != inputs_.end() ||
               default_output_ == device;
  if (!known) return error("device not available: " + device);
  return StreamConfig{};
}

// The device name is not checked against the lists, so a test can start any name. A failed start
// leaves no trace in started().
Result<std::unique_ptr<AudioStream>> FakeAudioInput::start(const std::string& device,
                                                           const StreamConfig& config,
                                                           bool loopback, AudioDataCallback on_data,
                                                           AudioErrorCallback on_error) {
  std::lock_guard lock(mu_);
  if (fail_) return error(*fail_);
  auto c = std::make_shared<Capture>();
  c->device = device;
  c->on_data = std::move(on_data);
  c->on_error = std::move(on_error);
  // Stored as a weak_ptr; entries of destroyed streams stay in the list and are skipped when
  // lock() yields null.
  captures_.push_back(c);
  // This history outlives the stream, unlike the capture entry above.
  started_.push_back(Started{device, config, loopback});
  return std::unique_ptr<AudioStream>(new FakeStream(c));
}

Result<std::unique_ptr<AudioStream>> FakeAudioInput::start_capture(const std::string& device,
                                                                   const StreamConfig& config,
                                                                   AudioDataCallback on_data,
                                                                   AudioErrorCallback on_error) {
  return start(device, config, false, std::move(on_data), std::move(on_error));
}

Result<std::unique_ptr<AudioStream>> FakeAudioInput::start_loopback(
    const std::string& output_device, const StreamConfig& config, AudioDataCallback on_data,
    AudioErrorCallback on_error) {
  return start(output_device, config, true, std::move(on_data), std::move(on_error));
}

void FakeAudioInput::set_input_devices(std::vector<std::string> names) {
  std::lock_guard lock(mu_);
  inputs_ = std::move(names);
}

void FakeAudioInput::set_default_input(std::optional<std::string> name) {
  std::lock_guard lock(mu_);
  default_input_ = std::move(name);
}

void FakeAudioInput::set_default_output(std::optional<std::string> name) {
  std::lock_guard lock(mu_);
  default_output_ = std::move(name);
}

void FakeAudioInput::set_config(const std::string& device, StreamConfig config) {
  std::lock_guard lock(mu_);
  configs_[device] = config;
}

void FakeAudioInput::fail_listing(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  list_fail_ = std::move(e);
}

void FakeAudioInput::fail_starts(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  fail_ = std::move(e);
}

// Returns owning pointers so callers can use the captures after mu_ is released. Stopped captures
// whose stream still exists are included, so callers check the running flag themselves.
std::vector<std::shared_ptr<FakeAudioInput::Capture>> FakeAudioInput::captures_of(
    const std::string& device) const {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<Capture>> out;
  for (const auto& w : captures_) {
    if (auto c = w.lock(); c && c->device == device) out.push_back(c);
  }
  return out;
}

bool FakeAudioInput::feed_f32(const std::string& device, const std::vector<float>& samples) {
  bool any = false;
  for (auto& c : captures_of(device)) {
    std::lock_guard lock(c->mu);
    if (!c->running) continue;
    // Set before the callback check: a running capture without a callback still makes the result
    // true.
    any = true;
    if (c->on_data) c->on_data(AudioBlock{SampleFormat::F32, samples, {}});
  }
  return any;
}

bool FakeAudioInput::feed_i16(const std::string& device, const std::vector<std::int16_t>& samples) {
  bool any = false;
  for (auto& c : captures_of(device)) {
    std::lock_guard lock(c->mu);
    if (!c->running) continue;
    any = true;
    if (c->on_data) c->on_data(AudioBlock{SampleFormat::I16, {}, samples});
  }
  return any;
}

// The error does not end the capture: it stays in running() and can still be fed until its stream
// is stopped.
bool FakeAudioInput::raise_error(const std::string& device, const std::string& e) {
  bool any = false;
  for (auto& c : captures_of(device)) {
    std::lock_guard lock(c->mu);
    if (!c->running) continue;
    any = true;
    if (c->on_error) c->on_error(e);
  }
  return any;
}

std::vector<FakeAudioInput::Started> FakeAudioInput::started() const {
  std::lock_guard lock(mu_);
  return started_;
}

std::size_t FakeAudioInput::running() const {
  std::size_t n = 0;
  std::vector<std::shared_ptr<Capture>> all;
  {
    // mu_ is released before any capture's mutex is taken. Otherwise a callback holding its
    // capture's mutex and waiting for mu_ could deadlock with this thread.
    std::lock_guard lock(mu_);
    for (const auto& w : captures_) {
      if (auto c = w.lock()) all.push_back(c);
    }
  }
  for (auto& c : all) {
    std::lock_guard lock(c->mu);
    if (c->running) ++n;
  }
  return n;
}

}  // namespace quorbel::platform
