/*
 * Finds and opens Core Audio endpoints, translates between StreamConfig and Windows wave formats,
 * and runs the threads that streams live on. The endpoint and client functions need COM on the
 * calling thread, which a ComApartment there provides; it must outlive the COM pointers they
 * return. A name leads to an Endpoint, its id to a client through activate_client, and the
 * client's mix format feeds mix_config and wave_format. StreamThread gives its body an apartment
 * and holds start() until the body reports through started(); stop() signals an event that the
 * body has to watch, then joins.
 */
#include "platform/windows/wasapi_com.h"

// These build on windows.h; the property keys are defined here, as no library has them.
// clang-format off
#include <ksmedia.h>
#include <propvarutil.h>
#include <initguid.h>
#include <functiondiscoverykeys_devpkey.h>
// clang-format on

#include <cstdio>

#include "platform/windows/wide_text.h"
#include "support/thread_name.h"
#include "support/windows/win32_error.h"

namespace quorbel::platform::windows_desktop {
namespace {

struct CoTaskText {
  LPWSTR text = nullptr;
  ~CoTaskText() { ::CoTaskMemFree(text); }
};

struct PropVariant {
  PROPVARIANT value;
  PropVariant() { ::PropVariantInit(&value); }
  ~PropVariant() { ::PropVariantClear(&value); }
};

Result<ComPtr<IMMDeviceEnumerator>> enumerator() {
  ComPtr<IMMDeviceEnumerator> e;
  const HRESULT hr =
      ::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&e));
  if (FAILED(hr)) return error("audio: the audio devices cannot be listed: " + hresult_text(hr));
  return e;
}

Result<Endpoint> endpoint_of(IMMDevice& device) {
  CoTaskText id;
  HRESULT hr = device.GetId(&id.text);
  if (FAILED(hr)) return error("audio: a device has no id: " + hresult_text(hr));
  ComPtr<IPropertyStore> props;
  hr = device.OpenPropertyStore(STGM_READ, &props);
  PropVariant name;
  if (SUCCEEDED(hr)) hr = props->GetValue(PKEY_Device_FriendlyName, &name.value);
  if (FAILED(hr)) return error("audio: a device has no name: " + hresult_text(hr));
  // The id is copied here, before CoTaskText frees it. A name property that is not a string leaves
  // the endpoint with an empty name.
  Endpoint e{id.text, ""};
  if (name.value.vt == VT_LPWSTR && name.value.pwszVal) e.name = from_wide(name.value.pwszVal);
  return e;
}

DWORD usual_layout(std::uint16_t channels) {
  switch (channels) {
    case 1: return KSAUDIO_SPEAKER_MONO;
    case 2: return KSAUDIO_SPEAKER_STEREO;
    case 4: return KSAUDIO_SPEAKER_QUAD;
    case 6: return KSAUDIO_SPEAKER_5POINT1;
    case 8: return KSAUDIO_SPEAKER_7POINT1_SURROUND;
    default: return 0;
  }
}

struct MixFormat {
  WAVEFORMATEX* format = nullptr;
  ~MixFormat() { ::CoTaskMemFree(format); }
};

}  // namespace

ComApartment::ComApartment() : status_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {
  // S_FALSE, COM already joined in this mode, also counts and needs its own CoUninitialize.
  // RPC_E_CHANGED_MODE took no reference, so this is read before the status is overwritten below.
  joined_ = SUCCEEDED(status_);
  // A thread in another apartment already has COM: it is used as it is.
  if (status_ == RPC_E_CHANGED_MODE) status_ = S_OK;
}

ComApartment::~ComApartment() {
  if (joined_) ::CoUninitialize();
}

std::string hresult_text(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring described(text ? text : L"", n);
  ::LocalFree(text);
  // System messages end in a full stop and a line break; without them 0x80070005 reads "Access is
  // denied (0x80070005)" in English.
  while (!described.empty() && (described.back() == L'\n' || described.back() == L'\r' ||
                                described.back() == L' ' || described.back() == L'.')) {
    described.pop_back();
  }
  if (described.empty()) return std::string("error ") + code;
  return from_wide(described) + " (" + code + ")";
}

Result<std::vector<Endpoint>> active_endpoints(EDataFlow flow) {
  auto e = enumerator();
  if (!e.ok()) return e.error();
  ComPtr<IMMDeviceCollection> devices;
  HRESULT hr = (*e)->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &devices);
  UINT count = 0;
  if (SUCCEEDED(hr)) hr = devices->GetCount(&count);
  if (FAILED(hr)) return error("audio: the audio devices cannot be listed: " + hresult_text(hr));
  std::vector<Endpoint> list;
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IMMDevice> device;
    // One that went away meanwhile is no longer listed.
    if (FAILED(devices->Item(i, &device))) continue;
    auto endpoint = endpoint_of(*device.Get());
    // One endpoint that cannot be described fails the whole list, unlike one that can no longer be
    // fetched.
    if (!endpoint.ok()) return endpoint.error();
    list.push_back(std::move(*endpoint));
  }
  return list;
}

Result<std::optional<Endpoint>> default_endpoint(EDataFlow flow) {
  auto e = enumerator();
  if (!e.ok()) return e.error();
  ComPtr<IMMDevice> device;
  const HRESULT hr = (*e)->GetDefaultAudioEndpoint(flow, eConsole, &device);
  if (hr == E_NOTFOUND) return std::optional<Endpoint>();
  if (FAILED(hr)) return error("audio: the default device is unknown: " + hresult_text(hr));
  auto endpoint = endpoint_of(*device.Get());
  if (!endpoint.ok()) return endpoint.error();
  return std::optional<Endpoint>(std::move(*endpoint));
}

Result<std::optional<Endpoint>> endpoint_named(EDataFlow flow, const std::string& name) {
  auto list = active_endpoints(flow);
  if (!list.ok()) return list.error();
  for (Endpoint& e : *list) {
    // The match is exact, and when two endpoints share a name the first one listed is taken.
    if (e.name == name) return std::optional<Endpoint>(std::move(e));
  }
  return std::optional<Endpoint>();
}

// Makes a new client on each call, as a client can be initialised only once.
Result<ComPtr<IAudioClient>> activate_client(const std::wstring& id) {
  auto e = enumerator();
  if (!e.ok()) return e.error();
  ComPtr<IMMDevice> device;
  HRESULT hr = (*e)->GetDevice(id.c_str(), &device);
  ComPtr<IAudioClient> client;
  if (SUCCEEDED(hr)) {
    hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                          reinterpret_cast<void**>(client.GetAddressOf()));
  }
  if (FAILED(hr)) return error("audio: the device cannot be opened: " + hresult_text(hr));
  return client;
}

Result<StreamConfig> mix_config(IAudioClient& client) {
  MixFormat mix;
  const HRESULT hr = client.GetMixFormat(&mix.format);
  if (FAILED(hr)) return error("audio: the device's format is unknown: " + hresult_text(hr));
  const WAVEFORMATEX& f = *mix.format;
  bool pcm = f.wFormatTag == WAVE_FORMAT_PCM;
  if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.cbSize >= 22) {
    // The extensible tag says nothing about the samples; SubFormat does. It lies in the 22 bytes
    // after the basic header (40 - 18), hence the cbSize test before the cast.
    pcm = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).SubFormat == KSDATAFORMAT_SUBTYPE_PCM;
  }
  // Any format but 16-bit PCM converts to float without loss.
  const SampleFormat format = pcm && f.wBitsPerSample == 16 ? SampleFormat::I16 : SampleFormat::F32;
  return StreamConfig{static_cast<std::uint32_t>(f.nSamplesPerSec), f.nChannels, format};
}

WAVEFORMATEXTENSIBLE wave_format(const StreamConfig& config, IAudioClient& client) {
  DWORD layout = usual_layout(config.channels);
  MixFormat mix;
  if (SUCCEEDED(client.GetMixFormat(&mix.format)) &&
      mix.format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix.format->cbSize >= 22 &&
      mix.format->nChannels == config.channels) {
    // The device's own mask wins when the channel counts match, since a 6-channel device may place
    // its speakers otherwise than the usual layout does.
    layout = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mix.format)->dwChannelMask;
  }
  const bool f32 = config.format == SampleFormat::F32;
  WAVEFORMATEXTENSIBLE w{};
  w.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  w.Format.nChannels = config.channels;
  w.Format.nSamplesPerSec = config.sample_rate;
  w.Format.wBitsPerSample = f32 ? 32 : 16;
  // Stereo float gives 2 * 32 / 8 = 8 bytes a frame, and so 384000 bytes a second at 48000 Hz.
  w.Format.nBlockAlign = static_cast<WORD>(config.channels * w.Format.wBitsPerSample / 8);
  w.Format.nAvgBytesPerSec = config.sample_rate * w.Format.nBlockAlign;
  w.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  w.Samples.wValidBitsPerSample = w.Format.wBitsPerSample;
  w.dwChannelMask = layout;
  w.SubFormat = f32 ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  return w;
}

Status StreamThread::start(const char* name, std::function<void(StreamThread&)> body) {
  // Manual-reset, so that once set it stays set for every later wait of the body.
  stop_ = UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop_.valid()) return error("audio: cannot start a stream: " + last_win32_error_text());
  {
    std::lock_guard lock(stop_mu_);
    // The name is captured as a pointer, so its text must last until the thread has named itself;
    // a string literal does.
    thread_ = std::thread([this, name, body = std::move(body)] {
      name_this_thread(name);
      // Declared before the body runs, so COM pointers local to the body are released before the
      // apartment is left.
      ComApartment com;
      if (FAILED(com.status())) {
        started(error("audio: cannot start a stream: " + hresult_text(com.status())));
        return;
      }
      body(*this);
    });
  }
  std::unique_lock lock(mu_);
  // A body that returned without calling started() would leave this waiting for good. The
  // predicate covers a report that came before the wait began.
  cv_.wait(lock, [&] { return started_.has_value(); });
  return *started_;
}

void StreamThread::started(Status status) {
  std::lock_guard lock(mu_);
  started_ = std::move(status);
  cv_.notify_all();
}

void StreamThread::stop() {
  std::lock_guard lock(stop_mu_);
  // A second call waits on the lock for the first one's join, then finds nothing to join; so does
  // a call before any start.
  if (!thread_.joinable()) return;
  ::SetEvent(stop_.get());
  thread_.join();
}

Status check_config(const StreamConfig& config) {
  // These bounds keep the fields of wave_format in range: at most 8 * 4 = 32 bytes a frame and
  // 384000 * 32 = 12288000 bytes a second.
  if (config.channels < 1 || config.channels > 8 || config.sample_rate < 1000 ||
      config.sample_rate > 384000) {
    return error("audio: unsupported stream configuration: " + std::to_string(config.sample_rate) +
                 " Hz, " + std::to_string(config.channels) + " channels");
  }
  return {};
}

}  // namespace quorbel::platform::windows_desktop
