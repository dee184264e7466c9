// Audio sent to the transcription endpoint outside the hotkey road: a file the user
// picked in the Upload view, and the kept audio of a failed dictation sent again (the
// "Resend" button of a failed history entry). Both give the final text, or the text the
// page shows unchanged as the error.
//
// Threads: both commands block on the network (a token, the transcription, the clean-up)
// and run as tasks of the asynchronous runtime; they may overlap each other and a running
// dictation. `retry_audio` is locked only to copy or remove one entry, never across a
// request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "auth/backend_client.h"
#include "framework/page_events.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "support/result.h"

namespace quorbel::transcribe {

// What both commands use; everything referred to must outlive the call.
struct UploadDeps {
  // settings.json's path, the history and the kept audio of failed dictations.
  state::AppState& state;
  // Tokens, transcription and clean-up.
  const auth::BackendClient& backend;
  platform::Clock& clock;
  PageEvents events;
};

// The largest file the endpoint takes: 25 × 1,048,576 bytes, itself accepted.
inline constexpr std::uint64_t kUploadLimitBytes = 26'214'400;

// "file is 28.6 MB — Groq's limit is 25 MB. Trim or compress it first." for a size of
// 30,000,000 bytes: the size in units of 1,048,576 bytes with one decimal.
std::string upload_too_large_text(std::uint64_t size);

// Sends the file at `path` with its own name and the MIME type of its extension, the
// vocabulary as the prompt and the language of the settings, without a duration; cleans
// the text up when the settings say so (a failed clean-up keeps the transcript); stores a
// non-blank text in the history when `save_to_history`. The size is checked before the
// file is read. Errors: "couldn't read file: <system message>", "that file is empty",
// upload_too_large_text, the access token's text, transcribe_error_text.
Result<std::string> cmd_transcribe_upload(const UploadDeps& deps, const std::string& path,
                                          bool save_to_history);

// Sends the kept audio of the failed dictation `id` again with its kept prompt and
// duration and the current language; on success turns the failed entry into a success
// with the text, drops the kept audio and emits "history-changed". A failure keeps the
// audio for another try. Errors: "audio for this transcript is no longer available", the
// access token's text, transcribe_error_text, "could not find the failed transcript to
// update".
Result<std::string> cmd_retry_transcription(const UploadDeps& deps, std::uint64_t id);

}  // namespace quorbel::transcribe
