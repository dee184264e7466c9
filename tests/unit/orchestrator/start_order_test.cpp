// The order in which a recording's start reaches the indicator, the start cue and the
// audio device: one log of every call, made by the fakes as the orchestrator calls them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform/fake_audio_input.h"
#include "fake_platform/fake_audio_output.h"
#include "fake_platform/fake_clock.h"
#include "orchestrator/orchestrator_loop.h"
#include "records/settings.h"
#include "test_env/test_folder.h"

namespace quorbel::orchestrator {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// The fake devices, each call written to the log before it is passed on.
class LoggedAudioInput final : public platform::AudioInput {
 public:
  // Keeps a reference, so the log must outlive this object.
  explicit LoggedAudioInput(Calls& log) : log_(log) {}

  Result<std::vector<std::string>> input_devices() override {
    log_.push_back("input_devices");
    return fake.input_devices();
  }
  Result<std::optional<std::string>> default_input() override {
    log_.push_back("default_input");
    return fake.default_input();
  }
  Result<std::optional<std::string>> default_output() override {
    log_.push_back("default_output");
    return fake.default_output();
  }
  Result<platform::StreamConfig> default_config(const std::string& device) override {
    log_.push_back("default_config");
    return fake.default_config(device);
  }
  // The name is logged before the fake is asked, so a start that fails still leaves its entry.
  Result<std::unique_ptr<platform::AudioStream>> start_capture(
      const std::string& device, const platform::StreamConfig& config,
      platform::AudioDataCallback on_data, platform::AudioErrorCallback on_error) override {
    log_.push_back("start_capture");
    return fake.start_capture(device, config, std::move(on_data), std::move(on_error));
  }
  Result<std::unique_ptr<platform::AudioStream>> start_loopback(
      const std::string& device, const platform::StreamConfig& config,
      platform::AudioDataCallback on_data, platform::AudioErrorCallback on_error) override {
    log_.push_back("start_loopback");
    return fake.start_loopback(device, config, std::move(on_data), std::move(on_error));
  }

  // Public so that a test can script the device, for instance take away the default input.
  platform::FakeAudioInput fake;

 private:
  Calls& log_;
};

// Holds the log, the fakes and a fresh settings folder for one test. The callbacks made in make()
// capture this fixture, so an orchestrator must not outlive it; the tests keep theirs as locals.
class StartOrder : public ::testing::Test {
 protected:
  StartOrder() : dir_(test::fresh_test_folder("start_order_")) {}
  ~StartOrder() override {
    // With an error code the removal does not throw, which matters in a destructor: a leftover
    // file cannot end the test run.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Builds an orchestrator whose outside calls end in log_ or do nothing. The cue choice travels
  // through a settings file, so that file must be written before the orchestrator is made.
  Orchestrator make(bool beep_on_start) {
    Settings settings = default_settings();
    settings.beep_on_start = beep_on_start;
    EXPECT_TRUE(save_settings(dir_ / "settings.json", settings).ok());
    OrchestratorDeps deps{input_,
                          output_,
                          clock_,
                          dir_ / "settings.json",
                          PageEvents([](std::string_view, std::string) { return Status{}; }),
                          [this] { log_.push_back("show_indicator"); },
                          [this] { log_.push_back("hide_indicator"); }};
    OrchestratorServices services;
    // Does nothing, so no transcription result is ever sent back from here.
    services.worker = [](ChannelPtr<DictationEvent>, std::vector<std::int16_t>, std::uint64_t) {};
    // Returns true without running the function it is given, so no helper thread starts. Just the
    // cue is logged; other helpers would add entries that these tests are not about.
    services.start_helper = [this](Helper helper, std::function<void()>) {
      if (helper == Helper::Cue) log_.push_back("start_cue");
      return true;
    };
    return Orchestrator(std::move(deps), make_channel<DictationEvent>(), std::move(services));
  }

  // Declared before input_, which refers to it, so it is built first and destroyed last.
  Calls log_;
  LoggedAudioInput input_{log_};
  platform::FakeAudioOutput output_;
  platform::FakeClock clock_;
  fs::path dir_;
};

TEST_F(StartOrder, TheIndicatorIsAskedForBeforeTheCueAndTheDevice) {
  struct Case {
    const char* name;
    bool beep_on_start;
    Calls calls;
  };
  const Case cases[] = {
      {"start cue on",
       true,
       {"show_indicator", "start_cue", "default_input", "default_config", "start_capture"}},
      {"start cue off",
       false,
       {"show_indicator", "default_input", "default_config", "start_capture"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share the fixture, so the calls of the previous case are dropped first, including
    // any made while its orchestrator was being destroyed.
    log_.clear();
    Orchestrator orchestrator = make(c.beep_on_start);
    // A press from idle starts a recording. It is handled directly on this thread, so the log is
    // complete when the call returns.
    orchestrator.handle(DictationEvent::CtrlWinPress);
    EXPECT_TRUE(orchestrator.capturing());
    // Comparing the whole list checks the order and also that no further call slipped in.
    EXPECT_EQ(log_, c.calls);
  }
}

TEST_F(StartOrder, ACaptureThatCannotStartClosesTheIndicatorAgain) {
  // With no default input there is no device to ask for a configuration, so the start ends after
  // default_input.
  input_.fake.set_default_input(std::nullopt);
  Orchestrator orchestrator = make(false);
  orchestrator.handle(DictationEvent::CtrlWinPress);
  EXPECT_FALSE(orchestrator.capturing());
  // The indicator was shown before the device was tried, so the failure has to hide it again or it
  // would stay on screen with nothing recording.
  EXPECT_EQ(log_, (Calls{"show_indicator", "default_input", "hide_indicator"}));
}

}  // namespace
}  // namespace quorbel::orchestrator
