// Capture and playback on the PulseAudio server of a test session: sink "speakers" (the
// default output) and source "virtual_mic" (the default input), which plays what is sent
// to the sink "mic_feed". Speech comes from espeak-ng; the cue is the program's own clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <regex>
#include <thread>

#include "desktop_test_support.h"
#include "platform/linux/pulse_audio_input.h"
#include "platform/linux/pulse_audio_output.h"
#include "test_env/deadline.h"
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
  return {static_cast<std::uint32_t>(std::stoul(m[2])),
          static_cast<std::uint16_t>(std::stoul(m[1])), SampleFormat::F32};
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
  Result<std::unique_ptr<AudioStream>> start(Recorder& r, const std::string& device,
                                             bool loopback) {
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
  EXPECT_EQ(
      run("pactl load-module module-remap-source source_name=virtual_mic master=mic_feed.monitor "
          "source_properties=device.description=Virtual_microphone >/dev/null && "
          "pactl set-default-source virtual_mic"),
      0);
}

// The listing is kept between calls: a device added, made the default or removed after it
// was taken must still show in the next answers, or a new headset is never found.
TEST_F(AudioInputTest, DevicesFollowTheServersChangesAfterTheyWereListed) {
  auto listed = [&](const std::string& name) {
    auto devices = input_.input_devices();
    return devices.ok() && std::find(devices->begin(), devices->end(), name) != devices->end();
  };
  auto default_is = [&](const std::string& name) {
    auto in = input_.default_input();
    return in.ok() && *in == std::optional<std::string>(name);
  };
  ASSERT_TRUE(listed("Virtual_microphone"));
  ASSERT_FALSE(listed("Second_microphone"));
  std::string module = output_of(
      "pactl load-module module-remap-source source_name=second_mic master=mic_feed.monitor "
      "source_properties=device.description=Second_microphone");
  while (!module.empty() && std::isspace(static_cast<unsigned char>(module.back()))) {
    module.pop_back();
  }
  ASSERT_FALSE(module.empty());
  // The change notice reaches the connection a moment after pactl returns.
  EXPECT_TRUE(test::wait_until([&] { return listed("Second_microphone"); }, "a device added", 5s));
  EXPECT_EQ(run("pactl set-default-source second_mic"), 0);
  EXPECT_TRUE(
      test::wait_until([&] { return default_is("Second_microphone"); }, "a new default", 5s));
  EXPECT_EQ(run("pactl unload-module " + module + " && pactl set-default-source virtual_mic"), 0);
  EXPECT_TRUE(
      test::wait_until([&] { return !listed("Second_microphone"); }, "a device removed", 5s));
  EXPECT_TRUE(
      test::wait_until([&] { return default_is("Virtual_microphone"); }, "the default back", 5s));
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

// The speakers' monitor as another program records it (parec), 16-bit mono at 16 kHz,
// kept as it arrives, so that a test waits for what it expects to hear.
class SpeakersRecording {
 public:
  static constexpr int kRate = 16000;

  SpeakersRecording() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> argv = {
        "/usr/bin/parec", "--latency-msec=50", "--device=speakers.monitor",      "--raw",
        "--format=s16le", "--channels=1",      "--rate=" + std::to_string(kRate)};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    reader_ = std::thread([this, fd = out[0]] {
      char buf[4096];
      std::string bytes;  // a sample's first byte may come alone
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
        bytes.append(buf, static_cast<std::size_t>(n));
        const std::size_t whole = bytes.size() / 2 * 2;
        std::lock_guard lock(mu_);
        for (std::size_t i = 0; i < whole; i += 2) {
          std::int16_t v;
          std::memcpy(&v, bytes.data() + i, 2);
          samples_.push_back(v);
        }
        bytes.erase(0, whole);
        cv_.notify_all();
      }
      close(fd);
    });
  }
  SpeakersRecording(const SpeakersRecording&) = delete;
  SpeakersRecording& operator=(const SpeakersRecording&) = delete;
  ~SpeakersRecording() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }

  // True once `heard` holds for the samples so far; false when the (scaled) limit passed.
  bool wait(const std::function<bool(const std::vector<std::int16_t>&)>& heard) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, test::deadline(10s), [&] { return heard(samples_); });
  }
  std::vector<std::int16_t> samples() {
    std::lock_guard lock(mu_);
    return samples_;
  }

 private:
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::int16_t> samples_;  // guarded by mu_
};

// A sample louder than the silence of a null sink.
bool loud(std::int16_t v) { return std::abs(v) > 328; }  // 1 % of full scale

std::size_t loud_samples(const std::vector<std::int16_t>& s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), loud));
}

bool any_samples(const std::vector<std::int16_t>& s) { return !s.empty(); }

// Plays the cue and keeps the output open for it, as the program's cue does.
void play_cue_held(PulseAudioOutput& output) {
  auto playback = output.open_default();
  ASSERT_TRUE(playback.ok()) << playback.error_text();
  auto duration = (*playback)->play_mp3(cue_bytes());
  ASSERT_TRUE(duration.ok()) << duration.error_text();
  std::this_thread::sleep_for(std::chrono::milliseconds(**duration + 100));
}

TEST(AudioOutputTest, CuePlaysOnTheSpeakers) {
  PulseAudioOutput output;
  SpeakersRecording speakers;
  // The recorder hears the monitor once samples arrive, not when its stream is listed.
  ASSERT_TRUE(speakers.wait(any_samples)) << "the recorder got no samples";
  play_cue_held(output);
  // A quarter of the clip's length above the silence.
  EXPECT_TRUE(speakers.wait([](const auto& s) {
    return loud_samples(s) >= SpeakersRecording::kRate / 40;
  })) << "the cue was not heard: "
      << loud_samples(speakers.samples()) << " loud samples";
}

TEST(AudioOutputTest, ClosingTheOutputStopsTheClip) {
  const std::vector<std::uint8_t> cue = cue_bytes();
  const std::size_t clip_samples =
      static_cast<std::size_t>(header_duration_ms(cue) * SpeakersRecording::kRate / 1000);
  ASSERT_GT(clip_samples, 0u);
  // Half a second of a steady tone, played after the clip: by the time it is heard, all
  // the clip would have played before it.
  const std::string tone = session_file("tone.wav");
  ASSERT_EQ(run("sox -n -r 44100 -c 1 -b 16 '" + tone + "' synth 0.5 sine 440 vol 0.3"), 0);
  constexpr std::size_t kWindow = SpeakersRecording::kRate / 100;  // 10 ms
  // Where the tone starts: the first of 20 loud windows in a row (200 ms, longer than the
  // clip); the size while there is none.
  auto tone_start = [](const std::vector<std::int16_t>& s) {
    std::size_t run_start = 0, run = 0;
    for (std::size_t w = 0; (w + 1) * kWindow <= s.size(); ++w) {
      double sum = 0;
      for (std::size_t i = w * kWindow; i < (w + 1) * kWindow; ++i) sum += double(s[i]) * s[i];
      if (std::sqrt(sum / kWindow) / 32768 > 0.05) {
        if (run++ == 0) run_start = w * kWindow;
        if (run == 20) return run_start;
      } else {
        run = 0;
      }
    }
    return s.size();
  };

  PulseAudioOutput output;
  SpeakersRecording speakers;
  ASSERT_TRUE(speakers.wait(any_samples)) << "the recorder got no samples";
  {
    auto playback = output.open_default();
    ASSERT_TRUE(playback.ok());
    ASSERT_TRUE((*playback)->play_mp3(cue).ok());
    // Closed at once: at most the server's buffer plays.
  }
  ASSERT_EQ(run("paplay --device=speakers '" + tone + "'"), 0);
  ASSERT_TRUE(speakers.wait([&](const auto& s) { return tone_start(s) < s.size(); }))
      << "the tone was not heard";
  const std::vector<std::int16_t> samples = speakers.samples();
  const std::vector<std::int16_t> before(samples.begin(), samples.begin() + tone_start(samples));
  EXPECT_LT(loud_samples(before), clip_samples / 2);
}

}  // namespace
}  // namespace quorbel::platform
