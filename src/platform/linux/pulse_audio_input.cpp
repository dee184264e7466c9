/*
 * Keeps a cached picture of the server's sources and sinks and opens record streams on them. Each
 * device query or capture start first goes through listing(), which reconnects if need be and asks
 * the server again only after on_change() has set a flag, and then looks a device up in the
 * result. A capture passes the matching source's internal name to record(), on the connection that
 * listing came from. Two locks are at work: mu_ guards the cache, the loop lock guards the streams
 * and the state their callbacks share.
 */
#include "platform/linux/pulse_audio_input.h"

#include <fmt/format.h>
#include <pulse/pulseaudio.h>

#include <atomic>
#include <optional>

#include "platform/linux/pulse_context.h"

namespace quorbel::platform {
namespace {

constexpr const char* kClientName = "Quorbel";
// Blocks of about 20 ms: short enough for the level meter, long enough to be cheap.
constexpr pa_usec_t kFragmentUsec = 20 * PA_USEC_PER_MSEC;

struct SourceInfo {
  std::string name;
  std::string description;
  bool monitor = false;
  pa_sample_spec sample{};
};

struct SinkInfo {
  std::string name;
  std::string description;
  std::string monitor_source;
  pa_sample_spec sample{};
};

// What the server had when asked, with the connection it was asked on.
struct ServerListing {
  // The callbacks find the loop to wake through this, and captures record on it, so a source name
  // is used only on the connection that reported it.
  std::shared_ptr<PulseContext> ctx;
  std::vector<SourceInfo> sources;
  std::vector<SinkInfo> sinks;
  std::string default_sink;
  std::string default_source;
};

// Called once per source, then once more with eol set and no entry to read. An entry lasts only
// for its call, so its texts are copied. The final call wakes the thread in wait_for().
void on_source(pa_context*, const pa_source_info* i, int eol, void* userdata) {
  auto* l = static_cast<ServerListing*>(userdata);
  if (eol) {
    pa_threaded_mainloop_signal(l->ctx->loop(), 0);
    return;
  }
  l->sources.push_back({i->name, i->description ? i->description : i->name,
                        i->monitor_of_sink != PA_INVALID_INDEX, i->sample_spec});
}

void on_sink(pa_context*, const pa_sink_info* i, int eol, void* userdata) {
  auto* l = static_cast<ServerListing*>(userdata);
  if (eol) {
    pa_threaded_mainloop_signal(l->ctx->loop(), 0);
    return;
  }
  l->sinks.push_back({i->name, i->description ? i->description : i->name,
                      i->monitor_source_name ? i->monitor_source_name : "", i->sample_spec});
}

// A single answer without an end marker, so the call itself wakes the waiter. Missing names become
// empty text, since a std::string cannot be made from null.
void on_server(pa_context*, const pa_server_info* i, void* userdata) {
  auto* l = static_cast<ServerListing*>(userdata);
  if (i) {
    l->default_sink = i->default_sink_name ? i->default_sink_name : "";
    l->default_source = i->default_source_name ? i->default_source_name : "";
  }
  pa_threaded_mainloop_signal(l->ctx->loop(), 0);
}

// What the server has now: sources, sinks and the defaults.
Result<ServerListing> list(std::shared_ptr<PulseContext> connection) {
  // The callbacks write into l through its address, so it has to stay in place until the last wait
  // is over.
  ServerListing l{std::move(connection), {}, {}, {}, {}};
  const PulseContext& c = *l.ctx;
  PulseContext::Lock lock(c);
  if (!c.wait_for(pa_context_get_source_info_list(c.context(), on_source, &l)) ||
      !c.wait_for(pa_context_get_sink_info_list(c.context(), on_sink, &l)) ||
      !c.wait_for(pa_context_get_server_info(c.context(), on_server, &l))) {
    return error("audio: listing the devices failed: " + c.last_error());
  }
  return l;
}

// Runs on the loop's thread for every change of a source, a sink or the server's defaults.
void on_change(pa_context*, pa_subscription_event_type_t, uint32_t, void* userdata) {
  static_cast<std::atomic<bool>*>(userdata)->store(true);
}

// Once this has the loop lock no on_change() is running, and afterwards none can start, so the
// flag it was given may be freed.
void stop_change_notices(const PulseContext& c) {
  PulseContext::Lock lock(c);
  pa_context_set_subscribe_callback(c.context(), nullptr, nullptr);
}

// Gives null when nothing matches, else a pointer into l that is valid only as long as that
// listing. Of several inputs with one description, the first listed is taken.
const SourceInfo* source_described(const ServerListing& l, const std::string& description) {
  // An input device first: a monitor could carry the same description.
  for (const auto& s : l.sources) {
    if (!s.monitor && s.description == description) return &s;
  }
  for (const auto& s : l.sources) {
    if (s.description == description) return &s;
  }
  return nullptr;
}

const SinkInfo* sink_described(const ServerListing& l, const std::string& description) {
  for (const auto& s : l.sinks) {
    if (s.description == description) return &s;
  }
  return nullptr;
}

// One running record stream. Owned by the AudioStream; the loop's callbacks see it
// through their user data until stop() has disconnected the stream.
struct Capture {
  std::shared_ptr<PulseContext> ctx;
  pa_stream* stream = nullptr;
  SampleFormat format = SampleFormat::F32;
  AudioDataCallback on_data;
  AudioErrorCallback on_error;
  bool started = false;   // loop lock: errors are reported once the stream ran
  bool reported = false;  // loop lock: one error per stream
  bool stopped = false;   // loop lock

  static void on_read(pa_stream* s, size_t, void* userdata) {
    auto* c = static_cast<Capture*>(userdata);
    // Each peek that yields n > 0 needs its own drop, even for a hole, or the next peek would
    // return the same fragment. The data belongs to libpulse and is valid only until that drop, so
    // a consumer that wants the samples later has to copy them.
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      size_t n = 0;
      if (pa_stream_peek(s, &data, &n) < 0 || n == 0) break;
      // A hole (no data, n > 0) is dropped: the core counts time by samples received.
      if (data && !c->stopped && c->on_data) {
        AudioBlock block;
        block.format = c->format;
        if (c->format == SampleFormat::F32) {
          block.f32 = {static_cast<const float*>(data), n / sizeof(float)};
        } else {
          block.i16 = {static_cast<const std::int16_t*>(data), n / sizeof(std::int16_t)};
        }
        c->on_data(block);
      }
      pa_stream_drop(s);
    }
  }

  // A device removed under a stream that may not move fails the stream.
  static void on_state(pa_stream* s, void* userdata) {
    auto* c = static_cast<Capture*>(userdata);
    const pa_stream_state_t st = pa_stream_get_state(s);
    if (st == PA_STREAM_READY) c->started = true;
    // A failure before the stream was ready is left out here: record() is still waiting then and
    // returns that error itself.
    if ((st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) && c->started && !c->stopped &&
        !c->reported) {
      c->reported = true;
      if (c->on_error)
        c->on_error("the audio device is no longer available: " + c->ctx->last_error());
    }
    pa_threaded_mainloop_signal(c->ctx->loop(), 0);
  }

  // From another thread, taking the loop lock waits out a callback in progress. Both callbacks are
  // cleared before the disconnect, so the state change it causes does not come back to this
  // object. A second call, such as the destructor's after an explicit stop(), returns at the flag,
  // as the stream is null by then.
  void stop() {
    PulseContext::Lock lock(*ctx);
    if (stopped) return;
    stopped = true;
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
  }
};

class PulseStream final : public AudioStream {
 public:
  explicit PulseStream(std::unique_ptr<Capture> c) : c_(std::move(c)) {}
  ~PulseStream() override { c_->stop(); }
  void stop() override { c_->stop(); }

 private:
  std::unique_ptr<Capture> c_;
};

// A record stream from the source with this name, on the connection its listing came from.
Result<std::unique_ptr<AudioStream>> record(std::shared_ptr<PulseContext> ctx,
                                            const std::string& source, const StreamConfig& config,
                                            AudioDataCallback on_data,
                                            AudioErrorCallback on_error) {
  pa_sample_spec sample{};
  sample.format = config.format == SampleFormat::F32 ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE;
  sample.rate = config.sample_rate;
  sample.channels = static_cast<std::uint8_t>(config.channels);
  if (!pa_sample_spec_valid(&sample)) {
    return error(fmt::format("audio: unsupported stream configuration: {} Hz, {} channels",
                             config.sample_rate, config.channels));
  }

  auto cap = std::make_unique<Capture>();
  cap->ctx = std::move(ctx);
  cap->format = config.format;
  cap->on_data = std::move(on_data);
  cap->on_error = std::move(on_error);
  // Held until the return, so callbacks can run only during the wait below. Declared after cap, so
  // it is released before cap can drop the last reference to the connection.
  PulseContext::Lock lock(*cap->ctx);
  cap->stream = pa_stream_new(cap->ctx->context(), "Quorbel capture", &sample, nullptr);
  if (!cap->stream) return error("audio: cannot create the capture: " + cap->ctx->last_error());
  pa_stream_set_read_callback(cap->stream, Capture::on_read, cap.get());
  pa_stream_set_state_callback(cap->stream, Capture::on_state, cap.get());
  // A value of -1 leaves the choice to the server; tlength, prebuf and minreq matter for playback
  // only. The block size comes from fragsize: at 48000 Hz in stereo F32, 20 ms are 960 frames of 8
  // bytes, so 7680 bytes.
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &sample));
  // ADJUST_LATENCY asks the source's own latency to follow fragsize. DONT_MOVE makes the loss of
  // the device fail the stream, which on_state() relies on to report it.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(cap->stream, source.c_str(), &attr, flags) < 0) {
    std::string why = cap->ctx->last_error();
    pa_stream_unref(cap->stream);
    cap->stream = nullptr;
    cap->stopped = true;
    return error("audio: cannot start the capture: " + why);
  }
  // The state is read before each wait, so a change that came earlier is not slept through. The
  // wait releases the lock meanwhile, and on_state() ends it at each change.
  for (;;) {
    const pa_stream_state_t st = pa_stream_get_state(cap->stream);
    if (st == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(st)) {
      std::string why = cap->ctx->last_error();
      // cap is freed on return, so its address must not stay behind in the stream's callbacks.
      pa_stream_set_read_callback(cap->stream, nullptr, nullptr);
      pa_stream_set_state_callback(cap->stream, nullptr, nullptr);
      pa_stream_unref(cap->stream);
      cap->stream = nullptr;
      cap->stopped = true;
      return error("audio: cannot start the capture: " + why);
    }
    pa_threaded_mainloop_wait(cap->ctx->loop());
  }
  return std::unique_ptr<AudioStream>(new PulseStream(std::move(cap)));
}

}  // namespace

// The header can declare only a nested type, while the helpers above work on ServerListing;
// deriving lets a Listing be passed to them as it is.
struct PulseAudioInput::Listing : ServerListing {};

struct PulseAudioInput::Known {
  std::shared_ptr<PulseContext> ctx;  // the connection whose change notices come here
  std::atomic<bool> changed{true};    // set on the loop's thread
  std::optional<Listing> listing;
};

PulseAudioInput::PulseAudioInput() : known_(std::make_unique<Known>()) {}

PulseAudioInput::~PulseAudioInput() {
  // A capture may still hold the connection; its notices must not reach a freed flag.
  if (known_->ctx) stop_change_notices(*known_->ctx);
}

Result<PulseAudioInput::Listing> PulseAudioInput::listing() {
  // Held through the server's answers, so callers arriving together wait and can then share one
  // listing. on_change() does not take it and only sets the atomic flag, so the loop goes on
  // working meanwhile.
  std::lock_guard lock(mu_);
  auto ctx = PulseContext::reuse_or_connect(context_, kClientName);
  if (!ctx.ok()) return ctx.error();
  Known& known = *known_;
  // After a reconnect the old listing is dropped, since it refers to the earlier connection, and
  // the notices are asked for anew, as a subscription belongs to one connection.
  if (known.ctx != *ctx) {
    if (known.ctx) stop_change_notices(*known.ctx);
    known.ctx = *ctx;
    known.listing.reset();
    known.changed = true;
    // Asked before the listing on the same connection, which the server answers in
    // order: no change after the listing goes unnoticed.
    PulseContext::Lock loop(**ctx);
    pa_context_set_subscribe_callback((*ctx)->context(), on_change, &known.changed);
    const auto mask = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* op = pa_context_subscribe((*ctx)->context(), mask, nullptr, nullptr)) {
      pa_operation_unref(op);
    }
  }
  // Cleared before the listing: a change while it runs makes the next call list again.
  if (known.listing && !known.changed.exchange(false)) return *known.listing;
  // Needed when there is no listing: the test above then stops before its exchange and leaves the
  // flag set.
  known.changed = false;
  auto l = list(*ctx);
  if (!l.ok()) {
    // The flag is already cleared, so an old listing left here would be served as current by the
    // next call.
    known.listing.reset();
    return l.error();
  }
  known.listing = Listing{std::move(*l)};
  return *known.listing;
}

Result<std::vector<std::string>> PulseAudioInput::input_devices() {
  auto l = listing();
  if (!l.ok()) return l.error();
  std::vector<std::string> names;
  for (const auto& s : l->sources) {
    if (!s.monitor) names.push_back(s.description);
  }
  return names;
}

// The server gives its default by internal name, so the match is on the name and the answer is the
// description. Monitors are not left out, so the result may be one that input_devices() does not
// list. No match gives an empty optional, not an error.
Result<std::optional<std::string>> PulseAudioInput::default_input() {
  auto l = listing();
  if (!l.ok()) return l.error();
  for (const auto& s : l->sources) {
    if (s.name == l->default_source) return std::optional<std::string>(s.description);
  }
  return std::optional<std::string>();
}

Result<std::optional<std::string>> PulseAudioInput::default_output() {
  auto l = listing();
  if (!l.ok()) return l.error();
  for (const auto& s : l->sinks) {
    if (s.name == l->default_sink) return std::optional<std::string>(s.description);
  }
  return std::optional<std::string>();
}

// Sources are searched before sinks, so a description that both carry gives the source's rate and
// channel count.
Result<StreamConfig> PulseAudioInput::default_config(const std::string& device) {
  auto l = listing();
  if (!l.ok()) return l.error();
  const pa_sample_spec* sample = nullptr;
  if (const SourceInfo* s = source_described(*l, device)) {
    sample = &s->sample;
  } else if (const SinkInfo* k = sink_described(*l, device)) {
    sample = &k->sample;
  } else {
    return error("device not available: " + device);
  }
  // Float is what the server mixes in; it converts from the device's own format.
  return StreamConfig{sample->rate, sample->channels, SampleFormat::F32};
}

Result<std::unique_ptr<AudioStream>> PulseAudioInput::start_capture(const std::string& device,
                                                                    const StreamConfig& config,
                                                                    AudioDataCallback on_data,
                                                                    AudioErrorCallback on_error) {
  auto l = listing();
  if (!l.ok()) return l.error();
  // This finds a monitor too when no input device has the description, so a monitor returned by
  // default_input() can be opened.
  const SourceInfo* s = source_described(*l, device);
  if (!s) return error("device not available: " + device);
  return record(l->ctx, s->name, config, std::move(on_data), std::move(on_error));
}

Result<std::unique_ptr<AudioStream>> PulseAudioInput::start_loopback(
    const std::string& output_device, const StreamConfig& config, AudioDataCallback on_data,
    AudioErrorCallback on_error) {
  auto l = listing();
  if (!l.ok()) return l.error();
  const SinkInfo* k = sink_described(*l, output_device);
  // Loopback is an ordinary recording of the sink's monitor source, so a sink without one is
  // treated like a missing device.
  if (!k || k->monitor_source.empty()) return error("device not available: " + output_device);
  return record(l->ctx, k->monitor_source, config, std::move(on_data), std::move(on_error));
}

}  // namespace quorbel::platform
