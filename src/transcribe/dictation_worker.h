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
// sink, the registered AppState (which locks itself) and the posted window tasks.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "auth/backend_client.h"
#include "framework/app_handle.h"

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

// The worker's whole run over 16 kHz mono samples and the recording's length; tokens,
// transcription and clean-up go through `backend`.
void do_transcribe(const AppHandle& app, const auth::BackendClient& backend, OutcomeSink sink,
                   std::vector<std::int16_t> samples, std::uint64_t duration_ms);

// Emits "history-changed" (no payload) to every page; a failure is ignored.
void emit_history_changed(const AppHandle& app);

}  // namespace quorbel::transcribe
