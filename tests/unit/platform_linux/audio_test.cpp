// Capture and playback on the PulseAudio server of a test session: sink "speakers" (the
// default output) and source "virtual_mic" (the default input), which plays what is sent
// to the sink "mic_feed". Speech comes from espeak-ng; the cue is the program's own clip.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <regex>
#include <thread>

#include "desktop_test_support.h"
#include "platform/linux/pulse_audio_input.h"
#include "platform/linux/pulse_audio_output.h"
#include "test_env/wait_until.h"

namespace quorbel::platform {
namespace {

using namespace std::chrono_literals;
using quorbel::testing::output_of;
using quorbel::testing::run;

std::string session_file(const std::string& name) {
  const char* dir = std::getenv("QUORBEL_SESSION_DIR");
  return std::string(dir ? dir : "/tmp") + "/" + name;
}

// A spoken phrase, about two seconds long.
const std::string& speech_wav() {
  static const std::string path = [] {
    std::string p = session_file("speech.wav");
    EXPECT_EQ(run("espeak-ng -w '" + p + "' 'one two three, testing the microphone'"), 0);
    return p;
  }();
  return path;
}

std::vector<std::uint8_t> cue_bytes() {
  std::ifstream in(std::string(QUORBEL_SOURCE_DIR) + "/sounds/cue.mp3", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Channels and rate of a source or sink as the server lists it.
StreamConfig listed_config(const std::string& kind, const std::string& name) {
  std::smatch m;
  const std::string listing = output_of("pactl list short " + kind);
  const std::regex line("\\t" + name + "\\t[^\\t]*\\t\\S+ (\\d+)ch (\\d+)Hz");
  if (!std::regex_search(listing, m, line)) return {0, 0, SampleFormat::F32};
  return {static_cast<std::uint32_t>(std::stoul(m[2])), static_cast<std::uint16_t>(std::stoul(m[1])),
          SampleFormat::F32};
}

// What a capture delivered.
struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<float> samples;
  std::size_t blocks = 0;
  bool all_f32 = true;
  bool whole_frames = true;
  std::vector<std::string> errors;
  std::uint16_t channels = 1;

  AudioDataCallback data() {
    return [this](const AudioBlock& b) {
      std::lock_guard lock(mu);
      ++blocks;
      all_f32 = all_f32 && b.format == SampleFormat::F32 && b.i16.empty();
      whole_frames = whole_frames && b.f32.size() % channels == 0;
      samples.insert(samples.end(), b.f32.begin(), b.f32.end());
      cv.notify_all();
    };
  }
  AudioErrorCallback errors_cb() {
    return [this](const std::string& e) {
      std::lock_guard lock(mu);
      errors.push_back(e);
      cv.notify_all();
    };
  }
  double rms() {
    std::lock_guard lock(mu);
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
  }
  std::size_t frames() {
    std::lock_guard lock(mu);
    return samples.size() / channels;
  }
  // True once at least `n` frames arrived.
  bool wait_frames(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, test::deadline(10s), [&] { return samples.size() / channels >= n; });
  }
};

class AudioInputTest : public ::testing::Test {
 protected:
  Result<std::unique_ptr<AudioStream>> start(Recorder& r, const std::string& device, bool loopback) {
    auto config = input_.default_config(device);
    if (!config.ok()) return config.error();
    r.channels = config->channels;
    return loopback ? input_.start_loopback(device, *config, r.data(), r.errors_cb())
                    : input_.start_capture(device, *config, r.data(), r.errors_cb());
  }
  PulseAudioInput input_;
};

TEST_F(AudioInputTest, ListsInputDevicesByDescriptionAndTheDefaults) {
  auto devices = input_.input_devices();
  ASSERT_TRUE(devices.ok()) << devices.error_text();
  EXPECT_NE(std::find(devices->begin(), devices->end(), "Virtual_microphone"), devices->end());
  // Monitors of outputs are not microphones.
  EXPECT_EQ(std::find(devices->begin(), devices->end(), "Monitor of Speakers"), devices->end());

  auto in = input_.default_input();
  auto out = input_.default_output();
  ASSERT_TRUE(in.ok() && out.ok());
  EXPECT_EQ(*in, std::optional<std::string>("Virtual_microphone"));
  EXPECT_EQ(*out, std::optional<std::string>("Speakers"));
}

TEST_F(AudioInputTest, DefaultConfigIsTheDeviceOwnRateAndChannelsInFloat) {
  struct Case {
    const char* device;
    const char* kind;
    const char* name;
  };
  for (const Case& c : {Case{"Virtual_microphone", "sources", "virtual_mic"},
                        Case{"Speakers", "sinks", "speakers"}}) {
    SCOPED_TRACE(c.device);
    auto config = input_.default_config(c.device);
    ASSERT_TRUE(config.ok()) << config.error_text();
    EXPECT_EQ(*config, listed_config(c.kind, c.name));
  }
  auto missing = input_.default_config("No such device");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error_text(), "device not available: No such device");
  Recorder r;
  auto capture = input_.start_capture("No such device", {}, r.data(), r.errors_cb());
  ASSERT_FALSE(capture.ok());
  EXPECT_EQ(capture.error_text(), "device not available: No such device");
}

TEST_F(AudioInputTest, CapturesSpeechAtTheDeviceRateInFloat) {
  Recorder r;
  auto stream = start(r, "Virtual_microphone", false);
  ASSERT_TRUE(stream.ok()) << stream.error_text();
  ASSERT_EQ(run("paplay --device=mic_feed '" + speech_wav() + "'"), 0);
  (*stream)->stop();
  const StreamConfig config = listed_config("sources", "virtual_mic");
  EXPECT_TRUE(r.all_f32);
  EXPECT_TRUE(r.whole_frames);
  EXPECT_GT(r.blocks, 10u);
  // At least the speech's length at the device's rate arrived (espeak writes 22,050 Hz).
  const double speech_seconds =
      double(std::ifstream(speech_wav(), std::ios::ate | std::ios::binary).tellg()) / 2 / 22050;
  EXPECT_GE(double(r.frames()), 0.9 * speech_seconds * config.sample_rate);
  EXPECT_GT(r.rms(), 0.01);
  EXPECT_TRUE(r.errors.empty());
}

TEST_F(AudioInputTest, PlayedAudioArrivesOnTheLoopbackAndNotOnTheMicrophone) {
  struct Case {
    const char* play_to;
    bool mic_hears;
    bool loopback_hears;
  };
  for (const Case& c : {Case{"speakers", false, true}, Case{"mic_feed", true, false}}) {
    SCOPED_TRACE(c.play_to);
    Recorder mic, loop;
    auto mic_stream = start(mic, "Virtual_microphone", false);
    auto loop_stream = start(loop, "Speakers", true);
    ASSERT_TRUE(mic_stream.ok()) << mic_stream.error_text();
    ASSERT_TRUE(loop_stream.ok()) << loop_stream.error_text();
    ASSERT_EQ(run(std::string("paplay --device=") + c.play_to + " '" + speech_wav() + "'"), 0);
    (*mic_stream)->stop();
    (*loop_stream)->stop();
    EXPECT_GT(mic.blocks, 10u);
    EXPECT_GT(loop.blocks, 10u);
    EXPECT_EQ(mic.rms() > 0.01, c.mic_hears) << mic.rms();
    EXPECT_EQ(loop.rms() > 0.01, c.loopback_hears) << loop.rms();
    if (!c.mic_hears) {
      EXPECT_LT(mic.rms(), 0.001);
    }
    if (!c.loopback_hears) {
      EXPECT_LT(loop.rms(), 0.001);
    }
  }
}

TEST_F(AudioInputTest, StopEndsTheCallbacks) {
  Recorder r;
  auto stream = start(r, "Virtual_microphone", false);
  ASSERT_TRUE(stream.ok());
  ASSERT_TRUE(r.wait_frames(1)) << "no frames arrived";
  (*stream)->stop();
  const std::size_t after_stop = r.frames();
  // A second capture of the same microphone gets a second's worth meanwhile.
  Recorder later;
  auto later_stream = start(later, "Virtual_microphone", false);
  ASSERT_TRUE(later_stream.ok());
  const StreamConfig config = listed_config("sources", "virtual_mic");
  ASSERT_TRUE(later.wait_frames(config.sample_rate)) << "the second capture got " << later.frames();
  (*later_stream)->stop();
  EXPECT_EQ(r.frames(), after_stop);
}

TEST_F(AudioInputTest, LosingTheDeviceIsReportedThroughTheErrorCallback) {
  const std::string module =
      output_of("pactl list short modules | awk '/module-remap-source/ {print $1; exit}'");
  ASSERT_FALSE(module.empty());
  Recorder r;
  auto stream = start(r, "Virtual_microphone", false);
  ASSERT_TRUE(stream.ok());
  ASSERT_EQ(run("pactl unload-module " + module), 0);
  {
    std::unique_lock lock(r.mu);
    r.cv.wait_for(lock, test::deadline(5s), [&] { return !r.errors.empty(); });
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].rfind("the audio device is no longer available", 0), 0u) << r.errors[0];
  }
  (*stream)->stop();
  // The session's microphone comes back for the tests after this one.
  EXPECT_EQ(run("pactl load-module module-remap-source source_name=virtual_mic master=mic_feed.monitor "
                "source_properties=device.description=Virtual_microphone >/dev/null && "
                "pactl set-default-source virtual_mic"),
            0);
}

// The duration of an MP3 by its frame headers: MPEG-1 layer III, 1,152 samples a frame.
double header_duration_ms(const std::vector<std::uint8_t>& b) {
  static const int kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int rates[] = {44100, 48000, 32000, 0};
  std::size_t i = 0;
  if (b.size() > 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
    i = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]);
  }
  std::size_t frames = 0;
  int rate = 0;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF || (b[i + 1] & 0xFE) != 0xFA) break;  // MPEG-1, layer III
    const int br = kbps[b[i + 2] >> 4];
    rate = rates[(b[i + 2] >> 2) & 3];
    if (br == 0 || rate == 0) break;
    i += 144 * br * 1000 / rate + ((b[i + 2] >> 1) & 1);
    ++frames;
  }
  return rate ? frames * 1152.0 * 1000 / rate : 0;
}

TEST(AudioOutputTest, DurationComesFromTheDecodedFrames) {
  const std::vector<std::uint8_t> cue = cue_bytes();
  ASSERT_FALSE(cue.empty());
  const double by_headers = header_duration_ms(cue);
  ASSERT_GT(by_headers, 0);
  PulseAudioOutput output;
  auto playback = output.open_default();
  ASSERT_TRUE(playback.ok()) << playback.error_text();
  auto duration = (*playback)->play_mp3(cue);
  ASSERT_TRUE(duration.ok()) << duration.error_text();
  ASSERT_TRUE(duration->has_value());
  // The decoder leaves out the encoder's delay and padding: within two frames.
  EXPECT_NEAR(double(**duration), by_headers, 2 * 1152 * 1000.0 / 44100);

  // Half the bytes decode to about half the clip.
  auto half = decode_mp3(std::span(cue).first(cue.size() / 2));
  ASSERT_TRUE(half.ok());
  EXPECT_NEAR(double(half->frames()) * 1000 / half->rate, by_headers / 2, 60);
}

TEST(AudioOutputTest, BytesThatAreNoMp3AreRefused) {
  const std::string text = "this is not an mp3 file at all, only text";
  const std::vector<std::vector<std::uint8_t>> cases = {
      {}, {text.begin(), text.end()}, std::vector<std::uint8_t>(4096, 0)};
  PulseAudioOutput output;
  auto playback = output.open_default();
  ASSERT_TRUE(playback.ok());
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    auto played = (*playback)->play_mp3(bytes);
    ASSERT_FALSE(played.ok());
    EXPECT_EQ(played.error_text().rfind("sound decoding: ", 0), 0u) << played.error_text();
  }
}

// The speakers' monitor as another program records it, 16-bit mono.
std::vector<std::int16_t> record_speakers_while(const std::function<void()>& act) {
  const std::string file = session_file("speakers.raw");
  auto recording = std::async(std::launch::async, [&] {
    return run("timeout -s INT 4 parec --latency-msec=50 --device=speakers.monitor --raw --format=s16le --channels=1 "
               "--rate=16000 > '" + file + "'");
  });
  // Act once the recorder's stream exists on the server.
  EXPECT_TRUE(test::wait_until([] { return !output_of("pactl list short source-outputs").empty(); },
                               "the recorder's stream"));
  act();
  recording.wait();
  std::ifstream in(file, std::ios::binary);
  std::vector<char> raw{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::int16_t> samples(raw.size() / 2);
  std::memcpy(samples.data(), raw.data(), samples.size() * 2);
  return samples;
}

double rms16(const std::vector<std::int16_t>& s) {
  double sum = 0;
  for (auto v : s) sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / s.size()) / 32768;
}

TEST(AudioOutputTest, CuePlaysOnTheSpeakers) {
  PulseAudioOutput output;
  auto samples = record_speakers_while([&] {
    auto playback = output.open_default();
    ASSERT_TRUE(playback.ok());
    auto duration = (*playback)->play_mp3(cue_bytes());
    ASSERT_TRUE(duration.ok()) << duration.error_text();
    // Keep the output open for the clip, as the cue does.
    std::this_thread::sleep_for(std::chrono::milliseconds(**duration + 100));
  });
  ASSERT_GT(samples.size(), 8000u);
  EXPECT_GT(rms16(samples), 0.005);
}

TEST(AudioOutputTest, ClosingTheOutputStopsTheClip) {
  PulseAudioOutput output;
  std::vector<std::uint8_t> cue = cue_bytes();
  auto samples = record_speakers_while([&] {
    auto playback = output.open_default();
    ASSERT_TRUE(playback.ok());
    ASSERT_TRUE((*playback)->play_mp3(cue).ok());
    // Closed at once: at most the server's buffer plays.
  });
  // Everything after the first second of the recording is silent.
  ASSERT_GT(samples.size(), 24000u);
  std::vector<std::int16_t> tail(samples.begin() + 16000, samples.end());
  EXPECT_LT(rms16(tail), 0.0005);
}

}  // namespace
}  // namespace quorbel::platform
