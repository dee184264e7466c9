/*
 * Drives microphone and loopback capture through a fake audio input, with no real device. A test
 * starts a capture, feeds blocks by hand under the device's name, and reads back mono 16 kHz
 * 16-bit samples with a drain, or with a stop that consumes the handle. The handle and its shared
 * state are checked together: the shared part outlives the handle and must show that the capture
 * has ended. The remaining tests cover which device a start picks and the error text it returns
 * when it fails.
 */
#include "audio/capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_platform/fake_audio_input.h"
#include "log_capture/log_capture.h"

namespace quorbel::audio {
namespace {

using platform::SampleFormat;
using platform::StreamConfig;
using Samples = std::vector<std::int16_t>;

class Capture : public ::testing::Test {
 protected:
  // Starts with no device name, so it relies on the fake's default input being "Microphone", the
  // name the tests feed. It uses EXPECT because gtest's ASSERT macros return from the function
  // without a value and can't be used in one that returns a handle.
  CaptureHandle start(StreamConfig config) {
    input.set_config("Microphone", config);
    auto r = capture_start_mic(input, std::nullopt);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error_text());
    return std::move(*r);
  }

  platform::FakeAudioInput input;
};

TEST_F(Capture, BlocksAreMixedResampledAndCollected) {
  struct Case {
    std::string name;
    StreamConfig config;
    std::vector<float> f32;
    std::vector<std::int16_t> i16;
    Samples want;
  };
  // 960 frames at 48 kHz are 20 ms, which become 320 samples at 16 kHz. Left repeats every 7
  // frames and right every 5, so taking the wrong frame or channel changes the result.
  std::vector<float> stereo_48k(960 * 2);
  Samples every_third;
  for (std::size_t i = 0; i < 960; ++i) {
    stereo_48k[2 * i] = static_cast<float>(i % 7) / 10.0f;
    stereo_48k[2 * i + 1] = -static_cast<float>(i % 5) / 20.0f;
    if (i % 3 == 0) {
      const float m = (stereo_48k[2 * i] + stereo_48k[2 * i + 1]) / 2.0f;
      // The cast cuts toward zero and does not round. For i = 3 the channels are 0.3 and -0.15,
      // the mean is 0.075, and 2457.5 becomes 2457.
      every_third.push_back(static_cast<std::int16_t>(m * 32767.0f));
    }
  }
  // The expected values follow from clamping to ±1, scaling by 32767 and cutting the fraction: 0.5
  // gives 16383.5 and so 16383, while 1.5 is held at 32767. In the 16-bit row 32767 becomes
  // 32767/32768 first, and times 32767 that is just over 32766.
  const Case cases[] = {
      {"mono 16 kHz float",
       {16000, 1, SampleFormat::F32},
       {0.5f, -0.25f, 1.0f, 1.5f, -1.5f},
       {},
       {16383, -8191, 32767, 32767, -32767}},
      {"stereo 48 kHz float", {48000, 2, SampleFormat::F32}, stereo_48k, {}, every_third},
      {"16-bit blocks are scaled by 2^-15 first",
       {16000, 1, SampleFormat::I16},
       {},
       {-32768, 16384, 0, 32767},
       {-32767, 16383, 0, 32766}},
      {"zero channels count as one",
       {16000, 0, SampleFormat::F32},
       {0.25f, -0.5f},
       {},
       {8191, -16383}},
      {"a block shorter than one frame adds nothing",
       {48000, 2, SampleFormat::F32},
       {0.9f},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureHandle h = start(c.config);
    // An empty i16 list means the row feeds floats, so a 16-bit row needs at least one sample.
    if (c.i16.empty()) {
      ASSERT_TRUE(input.feed_f32("Microphone", c.f32));
    } else {
      ASSERT_TRUE(input.feed_i16("Microphone", c.i16));
    }
    // Stopping also ends the stream, which lets the next row start the same device with another
    // configuration.
    EXPECT_EQ(capture_stop(std::move(h)), c.want);
  }
}

TEST_F(Capture, LevelFollowsTheLatestBlock) {
  CaptureHandle h = start({16000, 2, SampleFormat::F32});
  EXPECT_EQ(h.shared()->level(), 0.0f);
  ASSERT_TRUE(input.feed_f32("Microphone", {0.5f, 0.5f, -0.5f, -0.5f}));
  // The two frames average to 0.5 and -0.5, and the root of (0.25 + 0.25) / 2 is exactly 0.5, so
  // plain equality holds.
  EXPECT_EQ(h.shared()->level(), 0.5f);
  ASSERT_TRUE(input.feed_f32("Microphone", {0.0f, 0.0f}));
  EXPECT_EQ(h.shared()->level(), 0.0f);
  // Raises the level to full scale first, so that the 0 after the short block can only come from
  // that block and not from an earlier one.
  ASSERT_TRUE(input.feed_f32("Microphone", {1.0f, 1.0f}));
  ASSERT_TRUE(input.feed_f32("Microphone", {0.3f}));  // no whole frame: level 0, not NaN
  EXPECT_EQ(h.shared()->level(), 0.0f);
}

TEST_F(Capture, DrainTakesOnlyWhatCameSinceTheLastTake) {
  CaptureHandle h = start({16000, 1, SampleFormat::F32});
  ASSERT_TRUE(input.feed_f32("Microphone", {0.5f, 0.5f}));
  // A drain empties the buffer but leaves the capture running, so the second drain finds nothing
  // until another block arrives.
  EXPECT_EQ(capture_drain(h), (Samples{16383, 16383}));
  EXPECT_EQ(capture_drain(h), Samples{});
  ASSERT_TRUE(input.feed_f32("Microphone", {-0.5f}));
  ASSERT_TRUE(input.feed_f32("Microphone", {1.0f}));
  // Two blocks fed between drains come back joined, in the order they arrived.
  EXPECT_EQ(capture_drain(h), (Samples{-16383, 32767}));
  ASSERT_TRUE(input.feed_f32("Microphone", {0.25f}));
  EXPECT_TRUE(h.shared()->is_active());
  // Stop hands over only what no drain has taken: 0.25 * 32767 = 8191.75, cut to 8191.
  EXPECT_EQ(capture_stop(std::move(h)), (Samples{8191}));
}

TEST_F(Capture, BlocksAfterStopAreDropped) {
  CaptureHandle h = start({16000, 1, SampleFormat::F32});
  // Keeps the shared state alive past capture_stop, which consumes the handle, so the buffer can
  // still be looked at afterwards.
  std::shared_ptr<CaptureShared> shared = h.shared();
  // Cleared flag, stream still running: the block arrives and is thrown away.
  EXPECT_EQ(capture_take_all(*shared), Samples{});
  // The feed succeeds because the stream still exists. That tells a block dropped by the cleared
  // flag from one that had nowhere to go, as in the feed after the stop.
  ASSERT_TRUE(input.feed_f32("Microphone", {0.5f}));
  EXPECT_FALSE(shared->is_active());
  EXPECT_EQ(capture_drain(h), Samples{});
  // Stopped: the stream is gone and nothing reaches the buffer.
  EXPECT_EQ(capture_stop(std::move(h)), Samples{});
  EXPECT_FALSE(input.feed_f32("Microphone", {0.5f}));
  EXPECT_EQ(input.running(), 0u);
  // The buffer is read under the shared state's own mutex.
  std::lock_guard lock(shared->mu);
  EXPECT_TRUE(shared->buffer.empty());
}

TEST_F(Capture, DroppingTheHandleEndsTheCapture) {
  std::shared_ptr<CaptureShared> shared;
  {
    // The handle lives only in this block, so its destructor alone has to stop the stream and
    // clear the active flag.
    CaptureHandle h = start({16000, 1, SampleFormat::F32});
    shared = h.shared();
  }
  EXPECT_EQ(input.running(), 0u);
  // What still shares the capture (the recording tick) sees it end too.
  EXPECT_FALSE(shared->is_active());
}

TEST_F(Capture, StartPicksTheDevice) {
  struct Case {
    std::string name;
    std::optional<std::string> wanted;
    std::vector<std::string> devices;
    std::optional<std::string> default_input;
    std::string started;  // empty: the start fails with `error`
    std::string error;
  };
  // Names are matched exactly, and the default is used only when no name is given. In the second
  // row the default is not even in the device list, which must not matter once a name matches.
  const Case cases[] = {
      {"exact name", "USB Mic", {"Microphone", "USB Mic"}, "Microphone", "USB Mic", ""},
      {"first exact match wins over the default",
       "Microphone",
       {"Microphone"},
       "Other",
       "Microphone",
       ""},
      {"no name: the default input",
       std::nullopt,
       {"Microphone", "USB Mic"},
       "USB Mic",
       "USB Mic",
       ""},
      {"unknown name",
       "USB Mic",
       {"Microphone"},
       "Microphone",
       "",
       "input device USB Mic not found"},
      {"case matters", "usb mic", {"USB Mic"}, "USB Mic", "", "input device usb mic not found"},
      {"a name does not fall back to the default",
       "Headset",
       {},
       "Microphone",
       "",
       "input device Headset not found"},
      {"no name and no default",
       std::nullopt,
       {"USB Mic"},
       std::nullopt,
       "",
       "no default input device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeAudioInput in;
    in.set_input_devices(c.devices);
    in.set_default_input(c.default_input);
    // Only the expected device is given this configuration, which the start must then pass on
    // unchanged to the stream.
    if (!c.started.empty()) in.set_config(c.started, {44100, 2, SampleFormat::I16});
    auto r = capture_start_mic(in, c.wanted);
    if (c.started.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error_text(), c.error);
      // A failed choice must be reported before any stream is started, not after one is opened and
      // closed.
      EXPECT_TRUE(in.started().empty());
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error_text();
    // The last field is false for a microphone; the loopback test expects true there.
    EXPECT_EQ(in.started(), (std::vector<platform::FakeAudioInput::Started>{
                                {c.started, {44100, 2, SampleFormat::I16}, false}}));
  }
}

TEST_F(Capture, StartFailuresAreReturnedAndLeaveNothingRunning) {
  struct Case {
    std::string name;
    std::function<void(platform::FakeAudioInput&)> arrange;
    bool loopback;
    std::string error;
    // Defaults to no name, so most rows go through the default device. The listing row names one,
    // because a name has to be looked up in the list.
    std::optional<std::string> device_name = std::nullopt;
  };
  const Case cases[] = {
      {"listing fails", [](auto& in) { in.fail_listing("device list unavailable"); }, false,
       "device list unavailable", "Microphone"},
      {"build or start fails", [](auto& in) { in.fail_starts("device busy"); }, false,
       "device busy"},
      {"no configuration",
       [](auto& in) {
         // The default "Phantom" is neither listed nor configured, and the expected error names
         // it: the start goes by the default's name and fails when it needs its configuration.
         in.set_input_devices({"Ghost"});
         in.set_default_input("Phantom");
       },
       false, "device not available: Phantom"},
      {"a sample rate of 0 is refused",
       [](auto& in) {
         in.set_config("Microphone", {0, 2, SampleFormat::F32});
       },
       false, "unsupported sample rate: 0"},
      {"no default output", [](auto& in) { in.set_default_output(std::nullopt); }, true,
       "no default output device for loopback"},
      {"loopback start fails", [](auto& in) { in.fail_starts("exclusive mode"); }, true,
       "exclusive mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeAudioInput in;
    c.arrange(in);
    auto r = c.loopback ? capture_start_loopback(in) : capture_start_mic(in, c.device_name);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), c.error);
    // Holds for each row, including those where the failure comes from the start of the stream
    // itself.
    EXPECT_EQ(in.running(), 0u);
  }
}

TEST_F(Capture, LoopbackCapturesTheDefaultOutput) {
  input.set_config("Speakers", {48000, 2, SampleFormat::F32});
  auto r = capture_start_loopback(input);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(input.started(), (std::vector<platform::FakeAudioInput::Started>{
                                 {"Speakers", {48000, 2, SampleFormat::F32}, true}}));
  // Three stereo frames at 48 kHz make one output sample, taken from the first frame: its mean 0.5
  // becomes 16383.
  ASSERT_TRUE(input.feed_f32("Speakers", {0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(capture_stop(std::move(*r)), Samples{16383});
}

TEST_F(Capture, StreamErrorsAreLoggedAndTheCaptureGoesOn) {
  test::LogCapture logs;
  CaptureHandle h = start({16000, 1, SampleFormat::F32});
  // An error reported by the stream is only logged. The flag stays set, and the block fed next is
  // still collected.
  ASSERT_TRUE(input.raise_error("Microphone", "device unplugged"));
  EXPECT_TRUE(
      logs.contains("ERROR merlisk::audio::capture: audio stream error err=\"device unplugged\""));
  EXPECT_TRUE(h.shared()->is_active());
  ASSERT_TRUE(input.feed_f32("Microphone", {0.5f}));
  EXPECT_EQ(capture_stop(std::move(h)), Samples{16383});
}

}  // namespace
}  // namespace quorbel::audio
