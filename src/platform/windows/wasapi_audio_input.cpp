/*
 * Looks up audio endpoints by name and runs one capture stream per request, from an input device
 * or from what an output device plays. WasapiAudioInput resolves the name on the caller's thread
 * and hands only the endpoint's id to start_stream, which checks the configuration and makes a
 * WasapiStream. That stream opens its own client on its own thread, reports the outcome back to
 * start(), then loops: wait, drain the packets into the data callback, check the device. Failures
 * before the start come back as the call's result; later ones go to the error callback.
 */
#include "platform/windows/wasapi_audio_input.h"

#include "platform/windows/wasapi_com.h"

namespace quorbel::platform::windows_desktop {
namespace {

// The engine's buffer: room for a thread that is woken late, not a delay (the engine
// signals every device period, about 10 ms).
constexpr REFERENCE_TIME kBufferHns = 100 * 10'000;
// A capture thread also looks when no event came for this long: a loopback capture is
// never signalled before Windows 10 1703, and a device that went away signals no more.
constexpr DWORD kLookMs = 100;

std::string not_available(const std::string& device) { return "device not available: " + device; }

// One running capture and its thread.
class WasapiStream final : public AudioStream {
 public:
  WasapiStream(std::wstring id, bool loopback, const StreamConfig& config,
               AudioDataCallback on_data, AudioErrorCallback on_error)
      : id_(std::move(id)),
        loopback_(loopback),
        config_(config),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {}
  // The thread uses the members through this, so it is joined here while they all still exist.
  ~WasapiStream() override { stop(); }

  // Starts the thread and waits until the engine runs the stream or refused it.
  Status start() {
    return thread_.start(loopback_ ? "audio loopback" : "audio capture",
                         [this](StreamThread& t) { run(t); });
  }

  void stop() override { thread_.stop(); }

 private:
  void run(StreamThread& thread) {
    auto client = activate_client(id_);
    if (!client.ok()) {
      thread.started(client.error());
      return;
    }
    ComPtr<IAudioCaptureClient> capture;
    UniqueHandle ready(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    const WAVEFORMATEXTENSIBLE format = wave_format(config_, *client.value().Get());
    DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                  AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    // A loopback client is opened on a render endpoint, and without this flag such an endpoint
    // gives no capture client.
    if (loopback_) flags |= AUDCLNT_STREAMFLAGS_LOOPBACK;
    HRESULT hr = ready.valid() ? S_OK : HRESULT_FROM_WIN32(::GetLastError());
    if (SUCCEEDED(hr)) {
      hr = (*client)->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferHns, 0,
                                 reinterpret_cast<const WAVEFORMATEX*>(&format), nullptr);
    }
    // An event-driven client refuses to start until it has its event. Each step runs only if the
    // one before succeeded, so hr keeps the first failure for the message below.
    if (SUCCEEDED(hr)) hr = (*client)->SetEventHandle(ready.get());
    if (SUCCEEDED(hr)) hr = (*client)->GetService(IID_PPV_ARGS(&capture));
    if (SUCCEEDED(hr)) hr = (*client)->Start();
    if (FAILED(hr)) {
      thread.started(error(std::string(loopback_ ? "audio: cannot start the loopback capture: "
                                                 : "audio: cannot start the capture: ") +
                           hresult_text(hr)));
      return;
    }
    // start() returns to its caller from here on, so a later failure can only be told through
    // on_error_.
    thread.started({});

    // Stop comes first: when both events are signalled the wait returns the lowest index, so a
    // busy stream cannot delay the end.
    const HANDLE waits[] = {thread.stop_event(), ready.get()};
    for (;;) {
      const DWORD woken = ::WaitForMultipleObjects(2, waits, FALSE, kLookMs);
      if (woken == WAIT_OBJECT_0) break;
      hr = drain(*capture.Get());
      // A device that went away may just deliver no more, and the engine may go on
      // signalling; the client still says so.
      UINT32 padding = 0;
      if (SUCCEEDED(hr)) hr = (*client)->GetCurrentPadding(&padding);
      // The error is told once. The thread then sleeps until stop() sets its event, which is
      // manual-reset and so also ends that wait if it was set earlier.
      if (FAILED(hr)) {
        if (on_error_) {
          on_error_(hr == AUDCLNT_E_DEVICE_INVALIDATED
                        ? "the audio device is no longer available: " + hresult_text(hr)
                        : "audio: the capture failed: " + hresult_text(hr));
        }
        ::WaitForSingleObject(thread.stop_event(), INFINITE);
        break;
      }
    }
    (*client)->Stop();
  }

  // Hands every packet the engine has to the data callback.
  HRESULT drain(IAudioCaptureClient& capture) {
    UINT32 packet = 0;
    HRESULT hr = capture.GetNextPacketSize(&packet);
    // One wake may find several packets, so the loop runs until the next size is 0.
    while (SUCCEEDED(hr) && packet > 0) {
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      hr = capture.GetBuffer(&data, &frames, &flags, nullptr, nullptr);
      // An empty buffer is a success code, so FAILED() does not catch it; there are no frames to
      // read or release then.
      if (FAILED(hr) || hr == AUDCLNT_S_BUFFER_EMPTY) return hr;
      // A frame holds one sample per channel: 480 frames in stereo are 960 samples.
      const std::size_t samples = std::size_t{frames} * config_.channels;
      AudioBlock block;
      block.format = config_.format;
      // A silent packet's bytes are not looked at: the core counts time by samples, so it
      // gets zeros.
      const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
      if (config_.format == SampleFormat::F32) {
        if (silent) silence_f32_.assign(samples, 0.0f);
        block.f32 = {silent ? silence_f32_.data() : reinterpret_cast<const float*>(data), samples};
      } else {
        if (silent) silence_i16_.assign(samples, 0);
        block.i16 = {silent ? silence_i16_.data() : reinterpret_cast<const std::int16_t*>(data),
                     samples};
      }
      // The block points into the engine's buffer or into a silence vector, so its samples hold
      // only until the callback returns.
      if (samples > 0 && on_data_) on_data_(block);
      // Must follow the callback, since the engine may reuse data afterwards, and must come before
      // the next GetBuffer, which fails while a packet is held.
      hr = capture.ReleaseBuffer(frames);
      if (SUCCEEDED(hr)) hr = capture.GetNextPacketSize(&packet);
    }
    return hr;
  }

  const std::wstring id_;
  const bool loopback_;
  const StreamConfig config_;
  const AudioDataCallback on_data_;
  const AudioErrorCallback on_error_;
  std::vector<float> silence_f32_;         // capture thread
  std::vector<std::int16_t> silence_i16_;  // capture thread

  StreamThread thread_;
};

Result<std::unique_ptr<AudioStream>> start_stream(std::wstring id, bool loopback,
                                                  const StreamConfig& config,
                                                  AudioDataCallback on_data,
                                                  AudioErrorCallback on_error) {
  auto checked = check_config(config);
  if (!checked.ok()) return checked.error();
  auto stream = std::make_unique<WasapiStream>(std::move(id), loopback, config, std::move(on_data),
                                               std::move(on_error));
  // If this fails the stream is destroyed on return, which joins its thread, already on its way
  // out.
  auto started = stream->start();
  if (!started.ok()) return started.error();
  return std::unique_ptr<AudioStream>(std::move(stream));
}

// The callers check e.ok() first, as this reads the value; having no default device becomes
// nullopt, not an error.
std::optional<std::string> name_of(Result<std::optional<Endpoint>>& e) {
  return e->has_value() ? std::optional<std::string>((*e)->name) : std::nullopt;
}

}  // namespace

Result<std::vector<std::string>> WasapiAudioInput::input_devices() {
  ComApartment com;
  auto list = active_endpoints(eCapture);
  if (!list.ok()) return list.error();
  std::vector<std::string> names;
  for (const Endpoint& e : *list) names.push_back(e.name);
  return names;
}

Result<std::optional<std::string>> WasapiAudioInput::default_input() {
  ComApartment com;
  auto e = default_endpoint(eCapture);
  if (!e.ok()) return e.error();
  return name_of(e);
}

Result<std::optional<std::string>> WasapiAudioInput::default_output() {
  ComApartment com;
  auto e = default_endpoint(eRender);
  if (!e.ok()) return e.error();
  return name_of(e);
}

Result<StreamConfig> WasapiAudioInput::default_config(const std::string& device) {
  ComApartment com;
  // An input device first: an output could carry the same name.
  auto e = endpoint_named(eCapture, device);
  // Only a missing name leads on to the outputs; a failed listing of the inputs is returned as an
  // error.
  if (e.ok() && !e->has_value()) e = endpoint_named(eRender, device);
  if (!e.ok()) return e.error();
  if (!e->has_value()) return error(not_available(device));
  auto client = activate_client((*e)->id);
  if (!client.ok()) return client.error();
  return mix_config(*client.value().Get());
}

Result<std::unique_ptr<AudioStream>> WasapiAudioInput::start_capture(const std::string& device,
                                                                     const StreamConfig& config,
                                                                     AudioDataCallback on_data,
                                                                     AudioErrorCallback on_error) {
  ComApartment com;
  auto e = endpoint_named(eCapture, device);
  if (!e.ok()) return e.error();
  if (!e->has_value()) return error(not_available(device));
  return start_stream((*e)->id, false, config, std::move(on_data), std::move(on_error));
}

Result<std::unique_ptr<AudioStream>> WasapiAudioInput::start_loopback(
    const std::string& output_device, const StreamConfig& config, AudioDataCallback on_data,
    AudioErrorCallback on_error) {
  ComApartment com;
  auto e = endpoint_named(eRender, output_device);
  if (!e.ok()) return e.error();
  if (!e->has_value()) return error(not_available(output_device));
  // The id names an output here, so loopback must be true; it also selects the thread's name and
  // the error text.
  return start_stream((*e)->id, true, config, std::move(on_data), std::move(on_error));
}

}  // namespace quorbel::platform::windows_desktop
