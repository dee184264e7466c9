#include "sounds/sound_cue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_platform/fake_audio_output.h"
#include "fake_platform/fake_clock.h"
#include "log_capture/log_capture.h"
#include "support/task_pool.h"
#include "test_env/wait_until.h"

namespace quorbel::sounds {
namespace {

using std::chrono::milliseconds;

TEST(CueClip, IsAShortMpegLayerThreeClip) {
  const auto clip = cue_clip();
  ASSERT_GT(clip.size(), 4u);
  EXPECT_LT(clip.size(), 8000u);
  // MPEG-1 Layer III frame header: sync, version 1, layer III; 192 kbit/s at 44.1 kHz.
  EXPECT_EQ(clip[0], 0xFF);
  EXPECT_EQ(clip[1] & 0xFE, 0xFA);
  EXPECT_EQ(clip[2] >> 4, 0xB);        // bit-rate index 11: 192 kbit/s
  EXPECT_EQ((clip[2] >> 2) & 0x3, 0);  // 44,100 Hz
  EXPECT_EQ(clip[3] >> 6, 1);          // joint stereo
}

TEST(CueHoldTime, IsTheClipPlusATenthOfASecond) {
  EXPECT_EQ(cue_hold_time(100), milliseconds(200));
  EXPECT_EQ(cue_hold_time(0), milliseconds(100));
  EXPECT_EQ(cue_hold_time(std::nullopt), milliseconds(2100));
}

// The blocking cue keeps the output open for the hold time and not a moment longer.
TEST(PlaySound, HoldsTheOutputForTheClipAndReturns) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> duration;
    milliseconds hold;
  };
  const Case cases[] = {
      {"known duration", 100, milliseconds(200)},
      {"unknown duration", std::nullopt, milliseconds(2100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeAudioOutput output;
    platform::FakeClock clock;
    output.set_duration_ms(c.duration);
    Status result = error("not run");
    std::thread t([&] { result = play_sound(output, clock); });
    ASSERT_TRUE(test::wait_for_sleepers(clock, 1));
    EXPECT_EQ(output.plays(), 1);
    EXPECT_EQ(output.last_clip_size(), cue_clip().size());
    clock.advance(c.hold - milliseconds(1));
    EXPECT_EQ(clock.sleepers(), 1u) << "returned before the clip had played out";
    clock.advance(milliseconds(1));
    t.join();
    EXPECT_TRUE(result.ok());
  }
}

TEST(PlaySound, FailuresEndInOneWarningWithoutWaiting) {
  struct Case {
    const char* name;
    std::optional<std::string> open_error, play_error;
    std::string line;
  };
  const Case cases[] = {
      {"no output device", "no default output device", std::nullopt,
       "WARN merlisk::sounds: sound playback failed e=\"no default output device\""},
      {"clip cannot be decoded", std::nullopt, "decode error",
       "WARN merlisk::sounds: sound playback failed e=\"decode error\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture logs;
    platform::FakeAudioOutput output;
    platform::FakeClock clock;
    output.fail_opens(c.open_error);
    output.fail_plays(c.play_error);
    // Runs on this thread: it must come back without the clock moving at all.
    sound_playback_thread(output, clock);
    EXPECT_EQ(logs.lines(), std::vector<std::string>{c.line});
    EXPECT_EQ(output.plays(), 0);
  }
}

TEST(CuePlayer, ReturnsAtOnceAndPlaysOnItsOwnThread) {
  platform::FakeAudioOutput output;
  platform::FakeClock clock;
  TaskPool pool;
  const CuePlayer cue(TaskSpawner(pool), output, clock);
  cue.play_async();
  cue.play_async();  // cues may overlap
  ASSERT_TRUE(test::wait_for_sleepers(clock, 2));
  EXPECT_EQ(output.plays(), 2);
  // The cues wait out their clip on the manual clock; past it, the pool can be joined.
  clock.advance(std::chrono::minutes(1));
  EXPECT_TRUE(pool.join_for(test::deadline(std::chrono::seconds(10))));
}

}  // namespace
}  // namespace quorbel::sounds
