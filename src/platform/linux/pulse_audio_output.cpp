#include "platform/linux/pulse_audio_output.h"

#include <mpg123.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <list>
#include <thread>

#include "platform/linux/pulse_context.h"

namespace quorbel::platform {
namespace {

constexpr const char* kClientName = "Quorbel sounds";
constexpr pa_usec_t kBufferUsec = 40 * PA_USEC_PER_MSEC;
// The longest a closed output waits for a finished clip's last samples to be played.
constexpr std::chrono::milliseconds kDrainLimit{3000};

struct Mpg123Handle {
  mpg123_handle* h = nullptr;
  ~Mpg123Handle() {
    if (h) mpg123_delete(h);
  }
};

// One clip being played: its samples and how far the stream has taken them.
struct Clip {
  pa_stream* stream = nullptr;
  DecodedClip audio;
  std::size_t written = 0;  // samples; loop lock
  std::chrono::steady_clock::time_point started;
  std::chrono::milliseconds duration{0};
  bool draining = false;  // loop lock

  static void on_drained(pa_stream*, int, void* userdata) {
    static_cast<Clip*>(userdata)->draining = false;
  }

  static void on_write(pa_stream* s, size_t nbytes, void* userdata) {
    auto* c = static_cast<Clip*>(userdata);
    const std::size_t left = (c->audio.samples.size() - c->written) * sizeof(float);
    const std::size_t n = std::min(nbytes, left);
    if (n == 0) return;
    pa_stream_write(s, c->audio.samples.data() + c->written, n, nullptr, 0, PA_SEEK_RELATIVE);
    c->written += n / sizeof(float);
    // A cue is shorter than the server's pre-buffer, which would hold it back unplayed:
    // once the whole clip is written, playback starts.
    if (c->written == c->audio.samples.size()) {
      if (pa_operation* op = pa_stream_trigger(s, nullptr, nullptr)) pa_operation_unref(op);
    }
  }
};

class PulsePlayback final : public AudioPlayback {
 public:
  explicit PulsePlayback(std::shared_ptr<PulseContext> ctx) : ctx_(std::move(ctx)) {}

  // A clip the caller kept the output open for (its whole duration) plays to its end, which
  // a sink with a long buffer reaches after the duration; any other clip stops at once.
  ~PulsePlayback() override {
    PulseContext::Lock lock(*ctx_);
    const auto now = std::chrono::steady_clock::now();
    for (Clip& c : clips_) {
      if (ctx_->ready() && now - c.started >= c.duration) {
        if (pa_operation* op = pa_stream_drain(c.stream, Clip::on_drained, &c)) {
          pa_operation_unref(op);
          c.draining = true;
        }
      }
    }
    const auto until = now + kDrainLimit;
    for (Clip& c : clips_) {
      while (c.draining && ctx_->ready() && std::chrono::steady_clock::now() < until) {
        // The threaded loop's wait has no time limit: look again every few milliseconds.
        pa_threaded_mainloop_unlock(ctx_->loop());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pa_threaded_mainloop_lock(ctx_->loop());
      }
    }
    for (Clip& c : clips_) {
      pa_stream_set_write_callback(c.stream, nullptr, nullptr);
      pa_stream_disconnect(c.stream);
      pa_stream_unref(c.stream);
    }
  }

  Result<std::optional<std::uint64_t>> play_mp3(std::span<const std::uint8_t> bytes) override {
    auto decoded = decode_mp3(bytes);
    if (!decoded.ok()) return decoded.error();
    const std::uint64_t duration_ms =
        decoded->frames() * 1000 / static_cast<std::uint64_t>(decoded->rate);

    pa_sample_spec sample{};
    sample.format = PA_SAMPLE_FLOAT32NE;
    sample.rate = static_cast<std::uint32_t>(decoded->rate);
    sample.channels = static_cast<std::uint8_t>(decoded->channels);
    PulseContext::Lock lock(*ctx_);
    if (!ctx_->ready()) return error("sound playback: the sound server connection is lost");
    pa_stream* s = pa_stream_new(ctx_->context(), "Quorbel cue", &sample, nullptr);
    if (!s) return error("sound playback: cannot create a stream: " + ctx_->last_error());
    Clip& clip = clips_.emplace_back();
    clip.stream = s;
    clip.audio = std::move(*decoded);
    clip.started = std::chrono::steady_clock::now();
    clip.duration = std::chrono::milliseconds(duration_ms);
    pa_stream_set_write_callback(s, Clip::on_write, &clip);
    // A short buffer, with the sink's latency adjusted to it where the sink can, so a cue
    // sounds soon after it was asked for.
    pa_buffer_attr attr;
    attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kBufferUsec, &sample));
    if (pa_stream_connect_playback(s, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) <
        0) {
      std::string why = ctx_->last_error();
      pa_stream_set_write_callback(s, nullptr, nullptr);
      pa_stream_unref(s);
      clips_.pop_back();
      return error("sound playback: cannot start the stream: " + why);
    }
    return std::optional<std::uint64_t>(duration_ms);
  }

 private:
  std::shared_ptr<PulseContext> ctx_;
  std::list<Clip> clips_;  // loop lock; a list, as the callbacks hold pointers to its clips
};

}  // namespace

Result<DecodedClip> decode_mp3(std::span<const std::uint8_t> bytes) {
  int err = MPG123_OK;
  Mpg123Handle m;
  m.h = mpg123_new(nullptr, &err);
  if (!m.h) return error(std::string("sound decoding: ") + mpg123_plain_strerror(err));
  mpg123_param(m.h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_format_none(m.h);
  const long* rates = nullptr;
  std::size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (std::size_t i = 0; i < rate_count; ++i) {
    mpg123_format(m.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  }
  if (mpg123_open_feed(m.h) != MPG123_OK || bytes.empty() ||
      mpg123_feed(m.h, bytes.data(), bytes.size()) != MPG123_OK) {
    return error(std::string("sound decoding: ") + mpg123_strerror(m.h));
  }
  DecodedClip clip;
  std::vector<unsigned char> buf(64 * 1024);
  for (;;) {
    std::size_t done = 0;
    const int rc = mpg123_read(m.h, buf.data(), buf.size(), &done);
    if (rc == MPG123_NEW_FORMAT) {
      int enc = 0;
      mpg123_getformat(m.h, &clip.rate, &clip.channels, &enc);
    }
    if (done > 0) {
      const std::size_t n = done / sizeof(float);
      const std::size_t at = clip.samples.size();
      clip.samples.resize(at + n);
      std::memcpy(clip.samples.data() + at, buf.data(), n * sizeof(float));
    }
    if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) break;
    if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) {
      return error(std::string("sound decoding: ") + mpg123_strerror(m.h));
    }
  }
  if (clip.rate <= 0 || clip.channels <= 0 || clip.frames() == 0) {
    return error("sound decoding: the clip holds no MPEG audio");
  }
  return clip;
}

PulseAudioOutput::PulseAudioOutput() = default;
PulseAudioOutput::~PulseAudioOutput() = default;

Result<std::unique_ptr<AudioPlayback>> PulseAudioOutput::open_default() {
  std::lock_guard lock(mu_);
  auto c = PulseContext::reuse_or_connect(context_, kClientName);
  if (!c.ok()) return c.error();
  return std::unique_ptr<AudioPlayback>(new PulsePlayback(std::move(*c)));
}

}  // namespace quorbel::platform
