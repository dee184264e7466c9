#include "platform/windows/wasapi_audio_output.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>

#include "platform/windows/mf_mp3_decoder.h"
#include "platform/windows/wasapi_com.h"

namespace quorbel::platform::windows_desktop {
namespace {

// A short buffer, so that a cue sounds soon after it was asked for.
constexpr REFERENCE_TIME kBufferHns = 40 * 10'000;
// A render thread also looks when no event came for this long: a device that went away
// signals no more.
constexpr DWORD kLookMs = 100;
// The longest a closed output waits for a finished clip's last samples to be played.
constexpr std::chrono::milliseconds kDrainLimit{3000};

// One clip being played by a stream of its own.
class Clip {
 public:
  Clip(std::wstring endpoint, DecodedClip audio)
      : endpoint_(std::move(endpoint)),
        audio_(std::move(audio)),
        played_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Clip() { thread_.stop(); }

  Status start() {
    if (!played_.valid()) return error("sound playback: cannot start the stream");
    started_ = std::chrono::steady_clock::now();
    return thread_.start("audio cue", [this](StreamThread& t) { run(t); });
  }

  std::chrono::milliseconds duration() const {
    return std::chrono::milliseconds(audio_.frames() * 1000 / audio_.rate);
  }
  bool held_for_its_duration(std::chrono::steady_clock::time_point now) const {
    return now - started_ >= duration();
  }
  // True once the engine has played every sample; waits until `until` at most.
  bool played(std::chrono::steady_clock::time_point until = {}) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    return ::WaitForSingleObject(played_.get(), wait) == WAIT_OBJECT_0;
  }

 private:
  void run(StreamThread& thread) {
    auto client = activate_client(endpoint_);
    if (!client.ok()) {
      thread.started(error("sound playback: " + client.error().text));
      return;
    }
    const StreamConfig config{audio_.rate, audio_.channels, SampleFormat::F32};
    const WAVEFORMATEXTENSIBLE format = wave_format(config, *client.value().Get());
    UniqueHandle ready(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HRESULT hr = ready.valid() ? S_OK : HRESULT_FROM_WIN32(::GetLastError());
    if (SUCCEEDED(hr)) {
      hr = (*client)->Initialize(
          AUDCLNT_SHAREMODE_SHARED,
          AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
              AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
          kBufferHns, 0, reinterpret_cast<const WAVEFORMATEX*>(&format), nullptr);
    }
    ComPtr<IAudioRenderClient> render;
    if (SUCCEEDED(hr)) hr = (*client)->SetEventHandle(ready.get());
    if (SUCCEEDED(hr)) hr = (*client)->GetBufferSize(&buffer_frames_);
    if (SUCCEEDED(hr)) hr = (*client)->GetService(IID_PPV_ARGS(&render));
    // The first buffer is filled before the start, so the stream begins with the clip.
    if (SUCCEEDED(hr)) hr = fill(*client.value().Get(), *render.Get());
    if (SUCCEEDED(hr)) hr = (*client)->Start();
    if (FAILED(hr)) {
      thread.started(error("sound playback: cannot start the stream: " + hresult_text(hr)));
      return;
    }
    thread.started({});

    const HANDLE waits[] = {thread.stop_event(), ready.get()};
    while (::WaitForMultipleObjects(2, waits, FALSE, kLookMs) != WAIT_OBJECT_0) {
      // A stream that fails (its device went away) ends the clip; nobody waits for it.
      if (FAILED(fill(*client.value().Get(), *render.Get()))) break;
      if (::WaitForSingleObject(played_.get(), 0) == WAIT_OBJECT_0) break;
    }
    (*client)->Stop();
  }

  // Gives the engine as much of the rest of the clip as its buffer has room for; marks the
  // clip played once all of it was written and the engine holds none of it.
  HRESULT fill(IAudioClient& client, IAudioRenderClient& render) {
    UINT32 padding = 0;
    HRESULT hr = client.GetCurrentPadding(&padding);
    if (FAILED(hr)) return hr;
    const std::uint64_t left = audio_.frames() - written_;
    if (left == 0) {
      if (padding == 0) ::SetEvent(played_.get());
      return S_OK;
    }
    const UINT32 n = static_cast<UINT32>(std::min<std::uint64_t>(buffer_frames_ - padding, left));
    if (n == 0) return S_OK;
    BYTE* data = nullptr;
    hr = render.GetBuffer(n, &data);
    if (FAILED(hr)) return hr;
    std::memcpy(data, audio_.samples.data() + written_ * audio_.channels,
                std::size_t{n} * audio_.channels * sizeof(float));
    hr = render.ReleaseBuffer(n, 0);
    if (SUCCEEDED(hr)) written_ += n;
    return hr;
  }

  const std::wstring endpoint_;
  const DecodedClip audio_;
  UniqueHandle played_;
  std::chrono::steady_clock::time_point started_;
  UINT32 buffer_frames_ = 0;   // render thread
  std::uint64_t written_ = 0;  // frames; render thread
  StreamThread thread_;
};

class WasapiPlayback final : public AudioPlayback {
 public:
  WasapiPlayback(std::wstring endpoint, const StreamConfig& mix)
      : endpoint_(std::move(endpoint)), mix_(mix) {}

  // A clip the caller kept the output open for (its whole duration) plays to its end, which
  // a device with a long buffer reaches after the duration; any other clip stops at once.
  ~WasapiPlayback() override {
    std::lock_guard lock(mu_);
    const auto now = std::chrono::steady_clock::now();
    for (const auto& clip : clips_) {
      if (clip->held_for_its_duration(now)) clip->played(now + kDrainLimit);
    }
  }

  Result<std::optional<std::uint64_t>> play_mp3(std::span<const std::uint8_t> bytes) override {
    ComApartment com;
    if (FAILED(com.status())) {
      return error("sound playback: COM cannot start: " + hresult_text(com.status()));
    }
    auto decoded = decode_mp3(bytes, mix_.sample_rate, mix_.channels);
    if (!decoded.ok()) return decoded.error();
    auto clip = std::make_unique<Clip>(endpoint_, std::move(*decoded));
    auto started = clip->start();
    if (!started.ok()) return started.error();
    const auto duration = static_cast<std::uint64_t>(clip->duration().count());
    std::lock_guard lock(mu_);
    clips_.remove_if([](const auto& c) { return c->played(); });
    clips_.push_back(std::move(clip));
    return std::optional<std::uint64_t>(duration);
  }

 private:
  const std::wstring endpoint_;
  const StreamConfig mix_;
  std::mutex mu_;
  std::list<std::unique_ptr<Clip>> clips_;  // guarded by mu_
};

}  // namespace

Result<std::unique_ptr<AudioPlayback>> WasapiAudioOutput::open_default() {
  ComApartment com;
  if (FAILED(com.status())) {
    return error("sound playback: COM cannot start: " + hresult_text(com.status()));
  }
  auto endpoint = default_endpoint(eRender);
  if (!endpoint.ok()) return error("sound playback: " + endpoint.error().text);
  if (!endpoint->has_value()) return error("sound playback: there is no output device");
  auto client = activate_client((*endpoint)->id);
  if (!client.ok()) return error("sound playback: " + client.error().text);
  auto mix = mix_config(*client.value().Get());
  if (!mix.ok()) return error("sound playback: " + mix.error().text);
  return std::unique_ptr<AudioPlayback>(new WasapiPlayback(std::move((*endpoint)->id), *mix));
}

}  // namespace quorbel::platform::windows_desktop
