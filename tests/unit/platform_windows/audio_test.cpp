// Capture and playback through WASAPI and Media Foundation, under Wine, on the PulseAudio
// server of a test session: sink "speakers" (the default output) and source "virtual_mic"
// (the default input), which plays what is sent to the sink "mic_feed". Tones are made and
// played by the host's own tools (sox, paplay), started through Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "host_command.h"
#include "platform/windows/mf_mp3_decoder.h"
#include "platform/windows/wasapi_audio_input.h"
#include "platform/windows/wasapi_audio_output.h"
#include "platform/windows/wide_text.h"
#include "test_env/deadline.h"
#include "test_env/wait_until.h"

namespace quorbel::platform::windows_desktop {
namespace {

using namespace std::chrono_literals;
using test::host;
using test::play;
using test::session_dir;
using test::tone_wav;
using test::windows_path;

// The session's devices as the sound driver names its endpoints.
constexpr const char* kMicrophone = "Virtual_microphone";
constexpr const char* kSpeakers = "Speakers";
constexpr const char* kSpeakersMonitor = "Monitor of Speakers";
constexpr const char* kWineDefault = "PulseAudio";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> cue_bytes() {
  const std::string bytes = read_file(std::string(QUORBEL_SOURCE_DIR) + "/sounds/cue.mp3");
  return {bytes.begin(), bytes.end()};
}

// What a capture delivered, as float samples of its first channel.
struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<float> first_channel;
  std::size_t blocks = 0;
  std::size_t callbacks_after_stop = 0;
  bool stopped = false;
  bool format_as_asked = true;
  bool whole_frames = true;
  std::vector<std::string> errors;
  StreamConfig config;

  AudioDataCallback data() {
    return [this](const AudioBlock& b) {
      std::lock_guard lock(mu);
      if (stopped) ++callbacks_after_stop;
      ++blocks;
      const bool f32 = config.format == SampleFormat::F32;
      format_as_asked =
          format_as_asked && b.format == config.format && (f32 ? b.i16.empty() : b.f32.empty());
      const std::size_t n = f32 ? b.f32.size() : b.i16.size();
      whole_frames = whole_frames && n % config.channels == 0;
      for (std::size_t i = 0; i < n; i += config.channels) {
        first_channel.push_back(f32 ? b.f32[i] : b.i16[i] / 32768.0f);
      }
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
  std::size_t frames() {
    std::lock_guard lock(mu);
    return first_channel.size();
  }
  // True once the condition holds for what arrived; false at the (scaled) limit.
  template <class F>
  bool wait(F&& heard) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, test::deadline(10s), [&] { return heard(); });
  }
  bool wait_frames(std::size_t n) {
    return wait([&] { return first_channel.size() >= n; });
  }
  // The tone's share of the signal: the power at `hz` against the whole (Goertzel), over
  // the loudest second; about 0.5 for a pure sine, near 0 for silence or another tone.
  double tone_share(double hz) {
    std::lock_guard lock(mu);
    const std::size_t window = config.sample_rate;
    double best = 0;
    for (std::size_t at = 0; at + window <= first_channel.size(); at += window / 4) {
      const double w = 2 * std::numbers::pi * hz / config.sample_rate;
      double s1 = 0, s2 = 0, energy = 0;
      for (std::size_t i = at; i < at + window; ++i) {
        const double s = first_channel[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += double(first_channel[i]) * first_channel[i];
      }
      const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
      if (energy > 1e-6) best = std::max(best, 2 * power / window / energy);
    }
    return best;
  }
  double rms() {
    std::lock_guard lock(mu);
    double sum = 0;
    for (float s : first_channel) sum += double(s) * s;
    return first_channel.empty() ? 0 : std::sqrt(sum / first_channel.size());
  }
};

// Channels and rate of a source or sink as the server lists it.
StreamConfig listed_config(const std::string& kind, const std::string& name) {
  const std::string listing = host("pactl list short " + kind).output;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string index, listed, driver, format, channels, rate;
    fields >> index >> listed >> driver >> format >> channels >> rate;
    if (listed == name) {
      return {static_cast<std::uint32_t>(std::stoul(rate)),
              static_cast<std::uint16_t>(std::stoul(channels)), SampleFormat::F32};
    }
  }
  return {0, 0, SampleFormat::F32};
}

// Wine's sound driver has no loopback capture: it refuses AUDCLNT_STREAMFLAGS_LOOPBACK.
bool under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

class AudioInputTest : public ::testing::Test {
 protected:
  Result<std::unique_ptr<AudioStream>> start(Recorder& r, const std::string& device,
                                             bool loopback = false,
                                             std::optional<StreamConfig> config = {}) {
    if (!config) {
      auto own = input_.default_config(device);
      if (!own.ok()) return own.error();
      config = *own;
    }
    r.config = *config;
    return loopback ? input_.start_loopback(device, *config, r.data(), r.errors_cb())
                    : input_.start_capture(device, *config, r.data(), r.errors_cb());
  }

  // A capture of what the speakers play: their loopback, or under Wine, which refuses it,
  // the speakers' monitor, the nearest it has.
  Result<std::unique_ptr<AudioStream>> start_speakers_capture(Recorder& r) {
    auto loopback = start(r, kSpeakers, true);
    if (loopback.ok() || !under_wine()) return loopback;
    EXPECT_EQ(loopback.error_text().rfind("audio: cannot start the loopback capture: ", 0), 0u)
        << loopback.error_text();
    std::cout << "[   INFO   ] Wine refuses loopback capture (" << loopback.error_text()
              << "); capturing \"" << kSpeakersMonitor << "\" instead\n";
    return start(r, kSpeakersMonitor);
  }

  WasapiAudioInput input_;
};

TEST_F(AudioInputTest, ListsTheCaptureEndpointsByNameAndTheDefaults) {
  auto devices = input_.input_devices();
  ASSERT_TRUE(devices.ok()) << devices.error_text();
  std::string listed;
  for (const auto& d : *devices) listed += "\"" + d + "\" ";
  EXPECT_NE(std::find(devices->begin(), devices->end(), kMicrophone), devices->end()) << listed;
  // Outputs are not inputs.
  EXPECT_EQ(std::find(devices->begin(), devices->end(), kSpeakers), devices->end()) << listed;

  auto in = input_.default_input();
  auto out = input_.default_output();
  ASSERT_TRUE(in.ok()) << in.error_text();
  ASSERT_TRUE(out.ok()) << out.error_text();
  // Wine's default endpoints are ones of their own that follow the server's defaults (the
  // captures below hear the microphone through it); Windows names the device itself.
  EXPECT_EQ(*in, std::optional<std::string>(under_wine() ? kWineDefault : kMicrophone));
  EXPECT_EQ(*out, std::optional<std::string>(under_wine() ? kWineDefault : kSpeakers));
  EXPECT_NE(std::find(devices->begin(), devices->end(), **in), devices->end()) << listed;
}

TEST_F(AudioInputTest, DefaultConfigIsTheDeviceMixFormat) {
  struct Case {
    const char* device;
    const char* kind;
    const char* name;
  };
  for (const Case& c :
       {Case{kMicrophone, "sources", "virtual_mic"}, Case{kSpeakers, "sinks", "speakers"}}) {
    SCOPED_TRACE(c.device);
    auto config = input_.default_config(c.device);
    ASSERT_TRUE(config.ok()) << config.error_text();
    const StreamConfig listed = listed_config(c.kind, c.name);
    EXPECT_EQ(config->sample_rate, listed.sample_rate);
    EXPECT_EQ(config->channels, listed.channels);
  }
}

TEST_F(AudioInputTest, AnUnknownDeviceOrConfigurationIsRefused) {
  Recorder r;
  struct Case {
    const char* what;
    Result<std::unique_ptr<AudioStream>> started;
    const char* error;
  };
  Case cases[] = {
      {"capture", input_.start_capture("No such device", {}, r.data(), r.errors_cb()),
       "device not available: No such device"},
      {"loopback of an input", input_.start_loopback(kMicrophone, {}, r.data(), r.errors_cb()),
       "device not available: Virtual_microphone"},
      {"no channels",
       input_.start_capture(kMicrophone, {48000, 0, SampleFormat::F32}, r.data(), r.errors_cb()),
       "audio: unsupported stream configuration: 48000 Hz, 0 channels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.started.ok());
    EXPECT_EQ(c.started.error_text(), c.error);
  }
  auto missing = input_.default_config("No such device");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error_text(), "device not available: No such device");
}

TEST_F(AudioInputTest, CapturesAPlayedToneInTheAskedFormat) {
  const std::string tone = tone_wav(440, 1.5);
  auto default_input = input_.default_input();
  ASSERT_TRUE(default_input.ok() && default_input->has_value());
  struct Case {
    const char* what;
    std::string device;
    std::optional<StreamConfig> config;
  };
  for (const Case& c :
       {Case{"the device's own", kMicrophone, std::nullopt},
        Case{"16-bit mono at 16 kHz", kMicrophone, StreamConfig{16000, 1, SampleFormat::I16}},
        Case{"float stereo at 44.1 kHz", kMicrophone, StreamConfig{44100, 2, SampleFormat::F32}},
        Case{"the default input", **default_input, std::nullopt}}) {
    SCOPED_TRACE(c.what);
    Recorder r;
    auto stream = start(r, c.device, false, c.config);
    ASSERT_TRUE(stream.ok()) << stream.error_text();
    play("mic_feed", tone);
    EXPECT_TRUE(r.wait([&] { return r.first_channel.size() >= 1.5 * r.config.sample_rate; }))
        << r.frames() << " frames";
    (*stream)->stop();
    EXPECT_TRUE(r.format_as_asked);
    EXPECT_TRUE(r.whole_frames);
    EXPECT_GT(r.blocks, 10u);
    EXPECT_GT(r.rms(), 0.05);
    EXPECT_GT(r.tone_share(440), 0.3);
    EXPECT_LT(r.tone_share(1000), 0.05);
    EXPECT_TRUE(r.errors.empty());
  }
}

TEST_F(AudioInputTest, PlayedAudioArrivesOnTheSpeakersCaptureAndNotOnTheMicrophone) {
  const std::string tone = tone_wav(440, 1.5);
  struct Case {
    const char* play_to;
    bool mic_hears;
  };
  for (const Case& c : {Case{"speakers", false}, Case{"mic_feed", true}}) {
    SCOPED_TRACE(c.play_to);
    Recorder mic, speakers;
    auto mic_stream = start(mic, kMicrophone);
    auto speakers_stream = start_speakers_capture(speakers);
    ASSERT_TRUE(mic_stream.ok()) << mic_stream.error_text();
    ASSERT_TRUE(speakers_stream.ok()) << speakers_stream.error_text();
    play(c.play_to, tone);
    // Both get the tone's length, whoever hears it.
    ASSERT_TRUE(mic.wait_frames(mic.config.sample_rate * 3 / 2)) << mic.frames();
    ASSERT_TRUE(speakers.wait_frames(speakers.config.sample_rate * 3 / 2)) << speakers.frames();
    (*mic_stream)->stop();
    (*speakers_stream)->stop();
    Recorder& hears = c.mic_hears ? mic : speakers;
    Recorder& deaf = c.mic_hears ? speakers : mic;
    EXPECT_GT(hears.tone_share(440), 0.3);
    EXPECT_LT(deaf.rms(), 0.001);
  }
}

TEST_F(AudioInputTest, StopEndsTheCallbacks) {
  Recorder r;
  auto stream = start(r, kMicrophone);
  ASSERT_TRUE(stream.ok()) << stream.error_text();
  ASSERT_TRUE(r.wait_frames(1)) << "no frames arrived";
  (*stream)->stop();
  {
    std::lock_guard lock(r.mu);
    r.stopped = true;
  }
  // A second capture of the same microphone gets a second's worth meanwhile.
  Recorder later;
  auto later_stream = start(later, kMicrophone);
  ASSERT_TRUE(later_stream.ok()) << later_stream.error_text();
  ASSERT_TRUE(later.wait_frames(later.config.sample_rate)) << later.frames();
  (*later_stream)->stop();
  std::lock_guard lock(r.mu);
  EXPECT_EQ(r.callbacks_after_stop, 0u);
}

TEST_F(AudioInputTest, LosingTheDeviceIsReportedOnce) {
  Recorder r;
  auto stream = start(r, kMicrophone);
  ASSERT_TRUE(stream.ok()) << stream.error_text();
  ASSERT_TRUE(r.wait_frames(1)) << "no frames arrived";
  // Wine's driver reports a lost device only when its connection to the sound server
  // fails (a source removed under a stream just leaves the stream silent), so the devices
  // go here by the server's end. The session is this test's own.
  ASSERT_EQ(host("pactl exit").status, 0);
  ASSERT_TRUE(r.wait([&] { return !r.errors.empty(); })) << "no error was reported";
  // Anchored to a later event: a second capture attempt, after the first error, is told
  // the devices are gone, by which time a second report would have come.
  Recorder later;
  EXPECT_FALSE(start(later, kMicrophone).ok());
  (*stream)->stop();
  std::lock_guard lock(r.mu);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].rfind("the audio device is no longer available: ", 0), 0u) << r.errors[0];
}

// An MP3's duration, rate and channels by its frame headers: MPEG-1 layer III, 1,152
// samples a frame.
struct Mp3Headers {
  double duration_ms = 0;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
};
Mp3Headers mp3_headers(const std::vector<std::uint8_t>& b) {
  static const int kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int rates[] = {44100, 48000, 32000, 0};
  std::size_t i = 0;
  if (b.size() > 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
    i = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]);
  }
  std::size_t frames = 0;
  Mp3Headers h;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF || (b[i + 1] & 0xFE) != 0xFA) break;
    const int br = kbps[b[i + 2] >> 4];
    const int rate = rates[(b[i + 2] >> 2) & 3];
    if (br == 0 || rate == 0) break;
    h.rate = static_cast<std::uint32_t>(rate);
    h.channels = (b[i + 3] >> 6) == 3 ? 1 : 2;
    i += 144 * br * 1000 / rate + ((b[i + 2] >> 1) & 1);
    ++frames;
  }
  if (h.rate) h.duration_ms = frames * 1152.0 * 1000 / h.rate;
  return h;
}
double header_duration_ms(const std::vector<std::uint8_t>& b) { return mp3_headers(b).duration_ms; }

// Two MP3 frames at 44.1 kHz: the decoder leaves out the encoder's delay and padding.
constexpr double kTwoFramesMs = 2 * 1152 * 1000.0 / 44100;

TEST(AudioOutputTest, DecodesTheCueAtTheGivenFormatAndTellsItsDuration) {
  const std::vector<std::uint8_t> cue = cue_bytes();
  ASSERT_FALSE(cue.empty());
  const Mp3Headers headers = mp3_headers(cue);
  const double by_headers = headers.duration_ms;
  ASSERT_GT(by_headers, 0);
  // Wine's source reader converts to float but keeps the clip's rate and channels; the
  // audio engine then converts them.
  if (under_wine()) {
    std::cout << "[   INFO   ] Wine's source reader does not resample: the clip stays at "
              << headers.rate << " Hz, " << headers.channels << " channels\n";
  }
  for (const StreamConfig& mix : {StreamConfig{48000, 2}, StreamConfig{22050, 1}}) {
    SCOPED_TRACE(mix.sample_rate);
    auto clip = decode_mp3(cue, mix.sample_rate, mix.channels);
    ASSERT_TRUE(clip.ok()) << clip.error_text();
    EXPECT_EQ(clip->rate, under_wine() ? headers.rate : mix.sample_rate);
    EXPECT_EQ(clip->channels, under_wine() ? headers.channels : mix.channels);
    EXPECT_NEAR(double(clip->frames()) * 1000 / clip->rate, by_headers, kTwoFramesMs);
  }
  // Half the bytes decode to about half the clip.
  auto half = decode_mp3(std::span(cue).first(cue.size() / 2), 48000, 2);
  ASSERT_TRUE(half.ok()) << half.error_text();
  EXPECT_NEAR(double(half->frames()) * 1000 / half->rate, by_headers / 2, 60);

  WasapiAudioOutput output;
  auto playback = output.open_default();
  ASSERT_TRUE(playback.ok()) << playback.error_text();
  auto duration = (*playback)->play_mp3(cue);
  ASSERT_TRUE(duration.ok()) << duration.error_text();
  ASSERT_TRUE(duration->has_value());
  EXPECT_NEAR(double(**duration), by_headers, kTwoFramesMs);
}

TEST(AudioOutputTest, BytesThatAreNoMp3AreRefused) {
  const std::string text = "this is not an mp3 file at all, only text";
  const std::vector<std::vector<std::uint8_t>> cases = {
      {}, {text.begin(), text.end()}, std::vector<std::uint8_t>(4096, 0)};
  WasapiAudioOutput output;
  auto playback = output.open_default();
  ASSERT_TRUE(playback.ok()) << playback.error_text();
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    auto played = (*playback)->play_mp3(bytes);
    ASSERT_FALSE(played.ok());
    EXPECT_EQ(played.error_text().rfind("sound decoding: ", 0), 0u) << played.error_text();
  }
}

// The samples louder than the silence of a null sink: 1 % of full scale.
std::size_t loud(std::span<const float> s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](float v) { return std::abs(v) > 0.01f; }));
}

class AudioOutputOnSpeakersTest : public AudioInputTest {
 protected:
  void SetUp() override {
    auto stream = start_speakers_capture(speakers_);
    ASSERT_TRUE(stream.ok()) << stream.error_text();
    speakers_stream_ = std::move(*stream);
    // The capture hears the speakers once samples arrive.
    ASSERT_TRUE(speakers_.wait_frames(1)) << "the speakers' capture got no samples";
  }
  Recorder speakers_;
  std::unique_ptr<AudioStream> speakers_stream_;
  WasapiAudioOutput output_;
};

TEST_F(AudioOutputOnSpeakersTest, TheCuePlaysOnTheSpeakers) {
  auto playback = output_.open_default();
  ASSERT_TRUE(playback.ok()) << playback.error_text();
  auto duration = (*playback)->play_mp3(cue_bytes());
  ASSERT_TRUE(duration.ok()) << duration.error_text();
  // A quarter of the clip's length above the silence, while the output is open.
  const std::size_t quarter = speakers_.config.sample_rate * **duration / 4000;
  EXPECT_TRUE(speakers_.wait([&] { return loud(speakers_.first_channel) >= quarter; }));
  speakers_stream_->stop();
  EXPECT_GE(loud(speakers_.first_channel), quarter) << "the cue was not heard";
}

TEST_F(AudioOutputOnSpeakersTest, ClosingTheOutputStopsTheClip) {
  const std::vector<std::uint8_t> cue = cue_bytes();
  const std::uint32_t rate = speakers_.config.sample_rate;
  const std::size_t clip_samples = static_cast<std::size_t>(header_duration_ms(cue) * rate / 1000);
  ASSERT_GT(clip_samples, 0u);
  // Where a steady tone starts: the first of 20 loud 10 ms windows in a row (200 ms, longer
  // than the clip); the size while there is none.
  const std::size_t window = rate / 100;
  auto tone_start = [&](const std::vector<float>& s) {
    std::size_t run_start = 0, run = 0;
    for (std::size_t w = 0; (w + 1) * window <= s.size(); ++w) {
      double sum = 0;
      for (std::size_t i = w * window; i < (w + 1) * window; ++i) sum += double(s[i]) * s[i];
      if (std::sqrt(sum / window) > 0.05) {
        if (run++ == 0) run_start = w * window;
        if (run == 20) return run_start;
      } else {
        run = 0;
      }
    }
    return s.size();
  };
  {
    auto playback = output_.open_default();
    ASSERT_TRUE(playback.ok()) << playback.error_text();
    ASSERT_TRUE((*playback)->play_mp3(cue).ok());
    // Closed at once: at most the engine's buffer plays.
  }
  // Half a second of a tone played after the clip: by the time it is heard, all the clip
  // would have played before it.
  play("speakers", tone_wav(440, 0.5));
  ASSERT_TRUE(speakers_.wait([&] {
    return tone_start(speakers_.first_channel) < speakers_.first_channel.size();
  })) << "the tone was not heard";
  speakers_stream_->stop();
  const std::size_t start = tone_start(speakers_.first_channel);
  EXPECT_LT(loud(std::span(speakers_.first_channel).first(start)), clip_samples / 2);
}

}  // namespace
}  // namespace quorbel::platform::windows_desktop
