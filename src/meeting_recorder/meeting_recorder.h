// The meeting recorder: records one meeting from the microphone (lines of "you") and a
// loopback capture of what the computer plays (lines of "others"). Every 20 seconds it
// takes each source's new audio, skips silence, has it transcribed and sends the growing
// transcript to the pages; each segment also goes to the meeting's journal as it is made,
// as does each caption the caption bridge accepts for the meeting. When the meeting is
// stopped it takes the browser extension's captions, finishes the last piece and saves
// the meeting at once with the captions as its transcript (three or more, or any when
// nothing was transcribed) or the live transcript (then drops the journal); it then
// diarizes the system audio (without captions), has notes written, updates the stored
// meeting and tells the pages which meeting to open. Nothing recorded is thrown away
// while the program runs: a save that fails is kept and tried again.
//
// One meeting records at a time; each runs on a job thread of its own, which finishes
// the meeting after `active_meeting` has been emptied by a stop, so a new meeting may
// start while an old one still finishes.
//
// Events (payloads are JSON texts): "meeting-status" (the recorder's state and errors),
// "meeting-transcript" (the compact JSON text of the whole segment list) and
// "meeting-done" (the saved meeting's id, or "" when nothing was said).
//
// Threads: the start runs on the pool (in its page's order) or the caption bridge's thread,
// the stop on the main thread or the bridge's or the detector's; the recorder's own work
// runs on its thread. AppState's locks are taken one at a time for short steps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/backend_client.h"
#include "framework/page_events.h"
#include "meeting/meeting_journal.h"
#include "platform/audio_input.h"
#include "platform/clock.h"
#include "records/meeting_records.h"
#include "state/app_state.h"
#include "state/meeting_handle.h"
#include "support/result.h"
#include "support/unique_fd.h"
#include "transcribe/transcribe_request.h"

namespace quorbel::meeting {

inline constexpr std::string_view kAlreadyRecording = "a meeting is already recording";
inline constexpr std::string_view kMicOnlyStatus =
    "recording (mic only \u2014 system audio unavailable)";
// Sent by whatever stops a meeting on its own (the call's window gone, the call left).
inline constexpr std::string_view kMeetingEndedStatus =
    "meeting ended \u2014 finishing up and writing notes";
// A piece quieter than this root mean square level (of samples over 32,768) is silence.
inline constexpr float kSilenceLevel = 0.004f;
// The status of a save that failed: the prefix, the error's text, then the promise.
inline constexpr std::string_view kSaveFailedStatus = "Error saving meeting: ";
inline constexpr std::string_view kSaveRetryStatus =
    " \u2014 the meeting could not be saved and will be tried again";
inline constexpr std::string_view kQuitting = "the program is quitting";
// How long the end of the program waits for a running meeting's first save.
inline constexpr std::chrono::seconds kQuitSaveBound{10};
// Ten seconds of system audio; a shorter recording is not diarized.
inline constexpr std::uint64_t kDiarizeMinBytes = 320'000;

// The recorders of this process: the ids they hold, how many threads run, and the quit
// that asks them to finish at once. A meeting without system audio has no file on disk
// until it is saved, so two meetings started within one second would otherwise both take
// the same id and the later save would replace the earlier meeting. One is made at
// set-up and shared by every start.
class MeetingRecorders {
 public:
  std::mutex mu;
  std::set<std::string> ids;  // guarded by mu
  // Held by a start from its look at `active_meeting` until it has set it, so that the
  // captions store is opened for the one meeting that starts. Taken before AppState's
  // locks, never while holding one.
  std::mutex starting;

  // A thread is counted from before it starts until its body has ended.
  void begin();
  void end();
  bool wait_ended(std::chrono::milliseconds bound);

  void quit();
  bool quitting() const;
  std::stop_token quit_token() const;
  // Takes new meetings again after a quit that did not end the process (a restart or an
  // update's installer that failed). A recorder already asked to finish stays asked.
  void resume();

 private:
  int running_ = 0;  // guarded by mu
  std::condition_variable ended_;
  mutable std::mutex quit_mu_;
  std::stop_source quit_;  // guarded by quit_mu_
};

// What a recorder uses. Each recorder's thread keeps a copy, so what it refers to must
// outlive the recorders (the end of the program waits for them: finish_meetings_at_quit).
struct RecorderDeps {
  platform::AudioInput& audio_input;
  platform::Clock& clock;
  PageEvents events;
  std::shared_ptr<state::AppState> state;
  // Transcription, diarization and notes, under the session's token it carries.
  const auth::BackendClient& backend;
  std::shared_ptr<MeetingRecorders> recorders;
};

// Starts a meeting: refuses with kAlreadyRecording while one records, opens the captions
// store for the new meeting (emptied), then stores a new handle in `active_meeting`,
// picks the language (the argument as given, else the `meeting_language` setting, else
// "auto"), clears the meeting suggestion and starts the recorder thread. When the thread
// cannot start, the handle and the captions are taken out again and the error returned.
Status cmd_start_meeting(const RecorderDeps& deps, const std::optional<std::string>& language);

// Takes the running meeting's handle out of `active_meeting` and sets its stop flag; the
// recorder finishes on its own thread. Without a running meeting it does nothing.
void cmd_stop_meeting(state::AppState& state);

// Starts `meeting_recorder_thread` on a thread of its own (not joined). `journal` is the
// one the captions store was opened with.
Status start_meeting_thread(const RecorderDeps& deps, std::shared_ptr<state::MeetingHandle> handle,
                            std::shared_ptr<MeetingJournal> journal, std::string language);

// The thread body: runs the recorder, reports its error ("Error: {}"), takes its own
// handle out of `active_meeting` (a later meeting's stays) and sends "stopped".
void meeting_recorder_thread(const RecorderDeps& deps, std::shared_ptr<state::MeetingHandle> handle,
                             std::shared_ptr<MeetingJournal> journal, std::string language);

// For the end of the program: refuses new meetings, stops the running one and waits up to
// `bound` for every recorder to end. A recorder that is quitting saves what it has at
// once (a failing save is tried once more) and skips diarization and notes. False when
// some recorder still runs after `bound`; its journal keeps the meeting for the next
// start.
bool finish_meetings_at_quit(MeetingRecorders& recorders, state::AppState& state,
                             std::chrono::milliseconds bound);

// Records until the handle is stopped, then ends the meeting: the journal is opened
// first, and each segment goes to it as it is made (the bridge adds the captions); once
// stopped the meeting, with its captions, is saved at once, the journal removed, and
// diarization and notes then update the stored file (under its lock, keeping a speaker
// named meanwhile). A save that fails is reported ("Error saving meeting: {} — ...") and
// tried again every 30 seconds, and at quit, while the meeting stays in memory and in
// its journal. Fails only when the microphone cannot start ("microphone: {}"); the
// journal and the captions then go.
Status meeting_recorder(const RecorderDeps& deps,
                        const std::shared_ptr<state::MeetingHandle>& handle,
                        const std::shared_ptr<MeetingJournal>& journal,
                        const std::string& language);

// Transcribes one piece: the microphone's samples as "you", then the system audio's as
// "others"; silent, unencodable and failed sources add nothing (the last two with a
// "meeting-status"). Sends "meeting-transcript" when a segment was added.
// Each added segment is also appended to `journal` when one is given. The token comes from
// `backend`'s session.
void meeting_chunk(const PageEvents& events, const auth::BackendClient& backend,
                   const transcribe::TranscribeEndpoint& endpoint, std::string_view language,
                   std::uint64_t t_ms, std::span<const std::int16_t> mic,
                   std::span<const std::int16_t> system, std::vector<records::Segment>& transcript,
                   MeetingJournal* journal = nullptr);

// The root mean square level of samples over 32,768, in 64-bit floating point.
double piece_level(std::span<const std::int16_t> samples);

// The open "<id>.others.pcm" of a running meeting: raw 16-bit little-endian samples,
// appended once per piece. A write failure closes and forgets the file (no diarization).
class SystemAudioWriter {
 public:
  SystemAudioWriter() = default;
  // Creates (or empties) the file; none when that fails, with the error logged.
  static SystemAudioWriter create(const std::filesystem::path& path);
  SystemAudioWriter(SystemAudioWriter&& other) noexcept;
  SystemAudioWriter& operator=(SystemAudioWriter&& other) noexcept;
  ~SystemAudioWriter() = default;  // closes; the file stays

  void write(std::span<const std::int16_t> samples);
  // Closes the file; its path stays known. Safe to call twice.
  void close();
  // The file's path while it is tracked (not after a write failure).
  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  UniqueFd fd_;
  std::optional<std::filesystem::path> path_;
};

// The meeting id of a start time: the local time "%Y%m%d-%H%M%S".
std::string meeting_id_at(std::int64_t unix_ms);

}  // namespace quorbel::meeting
