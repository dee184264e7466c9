// What the audio facilities of this folder share: COM on the calling thread, HRESULTs as
// text, the audio endpoints by friendly name and the wave formats of a stream
// configuration.
//
// Threads: every function may be called from any thread that holds a ComApartment.
#pragma once

#include <windows.h>
// These build on windows.h.
// clang-format off
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>
// clang-format on

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_input.h"
#include "support/result.h"
#include "support/windows/unique_handle.h"

namespace quorbel::platform::windows_desktop {

using Microsoft::WRL::ComPtr;

// COM for the calling thread while it lasts: the multithreaded apartment, or whichever
// apartment the thread already joined (a window thread's single-threaded one).
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  // Failed only when COM cannot start on this thread at all.
  HRESULT status() const { return status_; }

 private:
  HRESULT status_;
  bool joined_ = false;
};

// "<the system's description> (0x88890004)", or the code alone where the system has no text
// (the audio client's own codes).
std::string hresult_text(HRESULT hr);

// An audio endpoint: its id (for IMMDeviceEnumerator::GetDevice) and the friendly name a
// person chooses in the sound settings.
struct Endpoint {
  std::wstring id;
  std::string name;
};

// The active endpoints of one direction.
Result<std::vector<Endpoint>> active_endpoints(EDataFlow flow);
// The system's default endpoint of one direction; none when it has no such device.
Result<std::optional<Endpoint>> default_endpoint(EDataFlow flow);
// The first active endpoint of that name.
Result<std::optional<Endpoint>> endpoint_named(EDataFlow flow, const std::string& name);
// An audio client of the endpoint with this id, not yet initialised. Reach it through
// value(), never `->`: Result's `->` takes its value's address, and a ComPtr's `&`
// releases the pointer it holds.
Result<ComPtr<IAudioClient>> activate_client(const std::wstring& id);

// The configuration of the endpoint's mix format: its rate and channels, in float unless
// the engine mixes 16-bit PCM.
Result<StreamConfig> mix_config(IAudioClient& client);

// A stream in this configuration: WAVE_FORMAT_EXTENSIBLE with the float or PCM subformat,
// the speaker layout the device's mix format has for that many channels (or the usual one).
WAVEFORMATEXTENSIBLE wave_format(const StreamConfig& config, IAudioClient& client);

// The thread of one stream: it opens the stream, says whether the engine runs it, and then
// serves it until it is told to stop.
class StreamThread {
 public:
  StreamThread() = default;
  ~StreamThread() { stop(); }
  StreamThread(const StreamThread&) = delete;
  StreamThread& operator=(const StreamThread&) = delete;

  // Runs `body` on a thread of its own in COM's multithreaded apartment and waits until
  // the body has called started(); the result is what it said.
  Status start(const char* name, std::function<void(StreamThread&)> body);
  // From the body: whether the stream runs; a body that says it failed ends at once.
  void started(Status status);
  // Set once the thread is to stop: the body waits on it beside the engine's event.
  HANDLE stop_event() const { return stop_.get(); }
  // Ends the body (it sees the stop event) and waits until its thread has ended.
  void stop();

 private:
  UniqueHandle stop_;
  std::mutex stop_mu_;
  std::thread thread_;  // guarded by stop_mu_ once started
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Status> started_;  // guarded by mu_
};

// The configuration's rate and channels are ones a stream can have; else the error.
Status check_config(const StreamConfig& config);

}  // namespace quorbel::platform::windows_desktop
