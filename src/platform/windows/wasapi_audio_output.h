// MP3 cues on the default WASAPI render endpoint. A clip is decoded whole by Media
// Foundation (float samples at the endpoint's mix format where it can convert) and played
// by a shared-mode stream of its own, which the audio engine mixes with the others; its
// duration comes from the decoded frames. Destroying the playback stops a clip that has
// not been open for its duration; one that has plays to its end first (waiting at most
// 3 s), because on a device that plays late the caller's wait of one duration would
// otherwise cut it off.
//
// Threads: every call may be made from any thread; each clip has a render thread of its
// own (COM's multithreaded apartment), woken by the engine's event.
#pragma once

#include "platform/audio_output.h"

namespace quorbel::platform::windows_desktop {

class WasapiAudioOutput final : public AudioOutput {
 public:
  Result<std::unique_ptr<AudioPlayback>> open_default() override;
};

}  // namespace quorbel::platform::windows_desktop
