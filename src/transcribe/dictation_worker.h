// The transcription worker: one thread per stopped recording. It drops empty and
// accidental recordings, obtains a token, sends the WAV, has the transcript cleaned up,
// drops what speech models invent from silence, stores the entry, closes the recording
// indicator, types the text and tells the orchestrator how it ended. A failure becomes a
// failed history entry; the audio of a dictation that could not be transcribed (no token
// to be had, or a failed request) is kept for a retry.
//
// Every run ends with exactly one outcome handed to its sink (the orchestrator's channel
// in the program), and closes the indicator exactly once, whatever happens on the way.
//
// Threads: do_transcribe is a thread body and blocks on the network; it touches only the
// sink, the AppState of its dependencies (which locks itself) and the window callbacks,
// which post their work to the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "auth/backend_client.h"
#include "framework/page_events.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "sounds/sound_cue.h"
#include "state/app_state.h"

namespace quorbel::transcribe {

// Recordings shorter than this were a slip of the hotkey.
inline constexpr std::uint64_t kMinRecordingMs = 400;
// Below this length a transcript that is only a silence phrase was not speech.
inline constexpr std::uint64_t kSilenceCheckBelowMs = 1500;

inline constexpr std::string_view kNotSignedInEntry = "Not signed in — open Settings to sign in";

// How a run ended: Finished after a stored, typed or deliberately dropped dictation,
// Failed otherwise.
enum class WorkerOutcome : std::uint8_t { Finished, Failed };

// Takes the run's one outcome, on the worker's thread; must not block.
using OutcomeSink = std::function<void(WorkerOutcome)>;

// What a run uses; everything referred to must outlive the run.
struct DictationDeps {
  // settings.json's path, the history and the kept audio of failed dictations.
  state::AppState& state;
  // Tokens, transcription and clean-up.
  const auth::BackendClient& backend;
  platform::Keyboard& keyboard;
  platform::Clock& clock;
  PageEvents events;
  // The cue played when the recording stops, if the settings ask for it.
  sounds::CuePlayer stop_cue;
  // The windows, reached through the main thread; each returns at once.
  std::function<void()> hide_indicator;
  std::function<void()> open_settings_view;
};

// The worker's whole run over 16 kHz mono samples and the recording's length.
void do_transcribe(const DictationDeps& deps, OutcomeSink sink, std::vector<std::int16_t> samples,
                   std::uint64_t duration_ms);

// Emits "history-changed" (no payload) to every page; a failure is ignored.
void emit_history_changed(const PageEvents& events);

}  // namespace quorbel::transcribe
