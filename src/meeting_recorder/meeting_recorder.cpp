/*
 * Records a meeting on a detached thread, from the start command to the stored notes. The start
 * publishes a handle and opens the captions store with the meeting's journal; the thread then cuts
 * the audio into pieces, transcribes them and adds each line to the transcript and the journal.
 * Once the handle is stopped it takes the remaining audio, settles on a transcript and saves the
 * meeting, and only then drops the journal and turns to diarization and notes. MeetingRecorders
 * counts the running threads so that quitting can wait for them, and its stop source wakes a
 * thread waiting to retry a save.
 */
#include "meeting_recorder/meeting_recorder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "audio/capture.h"
#include "auth/access_token.h"
#include "auth/answer_excerpt.h"
#include "auth/auth_error.h"
#include "diarize/diarize.h"
#include "meeting/live_captions.h"
#include "meeting/meeting_journal.h"
#include "meeting/meeting_store.h"
#include "notes/meeting_notes.h"
#include "notes/notes_text.h"
#include "records/json_write.h"
#include "records/settings.h"
#include "support/atomic_file.h"
#include "support/local_zone.h"
#include "support/log.h"
#include "support/open_file.h"
#include "support/text.h"
#include "support/thread_name.h"
#include "transcribe/wav.h"

namespace quorbel::meeting {
namespace {

namespace fs = std::filesystem;
using records::Segment;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "merlisk::meeting";
constexpr auto kPieceCheck = 200ms;
constexpr std::int64_t kPieceSeconds = 19;  // a piece ends once more whole seconds passed

void emit_status(const PageEvents& events, std::string_view status) {
  (void)events.emit("meeting-status", records::write_compact(status));
}

// The segments are written as JSON and that text is written again as a JSON string, so the payload
// is a string the receiver has to parse once more. It carries the whole transcript, not only the
// new lines.
void emit_transcript(const PageEvents& events, const std::vector<Segment>& segments) {
  (void)events.emit("meeting-transcript", records::write_compact(records::write_compact(segments)));
}

}  // namespace

void MeetingRecorders::begin() {
  std::lock_guard lock(mu);
  ++running_;
}

void MeetingRecorders::end() {
  {
    std::lock_guard lock(mu);
    --running_;
  }
  // Notified after the lock is released, so a woken waiter does not block on `mu` straight away.
  // The recorder thread's own copy of the deps keeps this object alive through the call.
  ended_.notify_all();
}

bool MeetingRecorders::wait_ended(std::chrono::milliseconds bound) {
  std::unique_lock lock(mu);
  // Gives the count's state when the wait ends: true at once when nothing runs, false only if a
  // recorder is still counted when the bound is up. `mu` is free during the wait, so recorders can
  // still call end().
  return ended_.wait_for(lock, bound, [&] { return running_ == 0; });
}

void MeetingRecorders::quit() {
  // `quit_mu_` guards the stop source object itself, because resume() replaces it while recorder
  // threads may be reading it.
  std::lock_guard lock(quit_mu_);
  quit_.request_stop();
}

bool MeetingRecorders::quitting() const {
  std::lock_guard lock(quit_mu_);
  return quit_.stop_requested();
}

std::stop_token MeetingRecorders::quit_token() const {
  std::lock_guard lock(quit_mu_);
  // The token belongs to the present stop source. One kept across resume() stays stopped and never
  // hears of a later quit, so fetch it anew for each wait.
  return quit_.get_token();
}

void MeetingRecorders::resume() {
  std::lock_guard lock(quit_mu_);
  // A stop source cannot be reset once stop was requested, so a new one takes its place.
  quit_ = std::stop_source();
}

namespace {

// Holds an id for the life of one recorder.
class IdReservation {
 public:
  // Expects `id` to be in the set already: reserve_id inserts it, and this object only takes it
  // out again.
  IdReservation(std::shared_ptr<MeetingRecorders> ids, std::string id)
      : ids_(std::move(ids)), id_(std::move(id)) {}
  ~IdReservation() {
    // Takes `mu`, which is not recursive, so a reservation must not be destroyed by a thread that
    // holds it.
    std::lock_guard lock(ids_->mu);
    ids_->ids.erase(id_);
  }
  // A copy would erase the id when it ends, freeing it while the other still uses it.
  IdReservation(const IdReservation&) = delete;
  IdReservation& operator=(const IdReservation&) = delete;
  const std::string& id() const { return id_; }

 private:
  std::shared_ptr<MeetingRecorders> ids_;
  std::string id_;
};

fs::path system_audio_file(const fs::path& dir, const std::string& id) {
  return dir / (id + ".others.pcm");
}

bool file_exists(const fs::path& path) {
  std::error_code ec;
  // Looks at the entry itself, so a dangling link counts as a file, while a path whose status
  // cannot be read counts as absent.
  return fs::exists(fs::symlink_status(path, ec));
}

// The start time's id, or the first of "-2", "-3", ... after it that no file of the
// meetings folder and no other recorder of this process uses.
std::unique_ptr<IdReservation> reserve_id(const std::shared_ptr<MeetingRecorders>& ids,
                                          const fs::path& dir, const std::string& base) {
  // Held over both the search and the insert; otherwise two recorders started in the same second
  // could find the same id free.
  std::lock_guard lock(ids->mu);
  std::string id = base;
  for (int n = 2;; ++n) {
    // With "20240131-090507" on disk and "20240131-090507-2" in use by a recorder, the result is
    // "20240131-090507-3". A journal left without its meeting file also blocks its id, so a new
    // meeting does not write into it.
    const bool taken = ids->ids.contains(id) || file_exists(meeting_file(dir, id)) ||
                       file_exists(system_audio_file(dir, id)) ||
                       file_exists(journal_file(dir, id));
    if (!taken) break;
    id = fmt::format("{}-{}", base, n);
  }
  ids->ids.insert(id);
  return std::make_unique<IdReservation>(ids, id);
}

std::uint64_t elapsed_ms(const platform::Clock& clock,
                         std::chrono::steady_clock::time_point since) {
  // Measured on the steady clock, so setting the wall clock during a meeting does not shift the
  // times. A negative difference gives 0 instead of wrapping.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - since);
  return ms.count() > 0 ? static_cast<std::uint64_t>(ms.count()) : 0;
}

// Waits until the piece is full (more than 19 whole seconds) or the meeting is stopped;
// meanwhile the journal's last lines reach the disk.
void wait_for_piece(platform::Clock& clock, const state::MeetingHandle& handle,
                    MeetingJournal& journal) {
  const auto piece_start = clock.steady_now();
  for (;;) {
    // Synced before the stop test, so it happens at least once per piece, even when the meeting is
    // already stopped.
    journal.sync();
    if (handle.stop_requested()) return;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock.steady_now() - piece_start);
    // The cast drops fractions: 19.9 seconds count as 19 and the wait goes on, so a piece ends at
    // the first check at or after 20 seconds.
    if (seconds.count() > kPieceSeconds) return;
    (void)clock.sleep_for(kPieceCheck, handle.stop_token());
  }
}

constexpr auto kSaveRetry = std::chrono::seconds(30);

// Runs `save` until it succeeds: after a failure the meeting stays in memory (and in its
// journal) and the save is tried again every 30 seconds, and at once when the program
// quits. False only when the save at quit failed as well: the journal then keeps the
// meeting for the next start.
bool save_until_saved(const RecorderDeps& deps, const std::string& id,
                      const std::function<Status()>& save) {
  const MeetingRecorders& recorders = *deps.recorders;
  std::string last_error;
  // Read before the save, not after it. If the quit arrives during a failing save, this is still
  // false, the sleep below returns at once and one more attempt follows.
  bool last_try = recorders.quitting();
  for (;;) {
    Status saved = save();
    if (saved.ok()) {
      if (!last_error.empty()) log::info(kTarget, "meeting saved after all", {{"id", id}});
      return true;
    }
    // Reported only when the error text changes: a disk that stays full for an hour fails about
    // 120 times but gives one log line and one status.
    if (saved.error_text() != last_error) {
      last_error = saved.error_text();
      log::error(kTarget, "failed to save meeting", {log::display("e", last_error), {"id", id}});
      emit_status(deps.events,
                  fmt::format("{}{}{}", kSaveFailedStatus, last_error, kSaveRetryStatus));
    }
    if (last_try) {
      log::error(kTarget, "meeting not saved at quit; its journal keeps it", {{"id", id}});
      return false;
    }
    // A quit wakes the wait for one last attempt.
    (void)deps.clock.sleep_for(kSaveRetry, recorders.quit_token());
    last_try = recorders.quitting();
  }
}

}  // namespace

// The local wall clock's reading: the shared calendar offers no time-of-day format.
std::string meeting_id_at(std::int64_t unix_ms) {
  // Rounds down for times before 1970 as well: -1 ms gives (-1 - 999) / 1000 = -1, where plain
  // division would give 0.
  const std::int64_t seconds = unix_ms >= 0 ? unix_ms / 1000 : (unix_ms - 999) / 1000;
  const auto local = calendar::zone::local_wall_clock(seconds);
  // Ids sort by their text: a year before 0 has no place among them.
  if (!local || local->year < 0) return "00000000-000000";
  // The fixed widths make the order of the texts follow the order of the times: hour 9 is "09" and
  // sorts before "10". Local time can repeat when clocks go back; reserve_id then adds a suffix.
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", local->year, local->month, local->day,
                     local->hour, local->minute, local->second);
}

// The root mean square on a scale from 0 to 1: samples that are all 16384 or -16384 give 0.5. An
// empty span gives 0, which also avoids dividing by zero.
double piece_level(std::span<const std::int16_t> samples) {
  if (samples.empty()) return 0.0;
  double sum = 0.0;
  for (std::int16_t s : samples) {
    const double x = static_cast<double>(s) / 32768.0;
    sum += x * x;
  }
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

// ---- the system-audio file ----

SystemAudioWriter SystemAudioWriter::create(const fs::path& path) {
  // On failure the writer is returned with neither descriptor nor path: its writes do nothing, and
  // the empty path later tells the recorder to skip diarization while the recording goes on.
  SystemAudioWriter writer;
  UniqueFd fd = open_for_overwrite(path);
  if (!fd.valid()) {
    log::warn(kTarget, "cannot record system audio to disk; no diarization",
              {log::display("e", os_error_text(errno))});
    return writer;
  }
  writer.fd_ = std::move(fd);
  writer.path_ = path;
  return writer;
}

// A moved-from optional still holds a value, so the path is exchanged for nullopt; otherwise the
// old writer would go on naming a file it no longer owns.
SystemAudioWriter::SystemAudioWriter(SystemAudioWriter&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, std::nullopt)) {}

SystemAudioWriter& SystemAudioWriter::operator=(SystemAudioWriter&& other) noexcept {
  if (this != &other) {
    fd_ = std::move(other.fd_);
    path_ = std::exchange(other.path_, std::nullopt);
  }
  return *this;
}

// Keeps `path_`, so the finished file can still be found and read after closing.
void SystemAudioWriter::close() { fd_.reset(); }

void SystemAudioWriter::write(std::span<const std::int16_t> samples) {
  if (samples.empty() || !fd_.valid()) return;
  std::string bytes;
  bytes.resize(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Stored low byte first whatever the machine's own order: -2 is 0xFFFE and becomes the bytes
    // FE FF.
    const auto v = static_cast<std::uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<char>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(v >> 8);
  }
  if (int err = write_all(fd_.get(), bytes); err != 0) {
    log::warn(kTarget, "system-audio recording write failed; diarization off",
              {log::display("e", os_error_text(err))});
    // Both go: without the descriptor later writes return early, and without the path the
    // incomplete file is not diarized. The recorder holds its own copy of the path to delete the
    // file.
    close();
    path_.reset();
  }
}

// ---- one piece ----

void meeting_chunk(const PageEvents& events, const auth::BackendClient& backend,
                   const transcribe::TranscribeEndpoint& endpoint, std::string_view language,
                   std::uint64_t t_ms, std::span<const std::int16_t> mic,
                   std::span<const std::int16_t> system, std::vector<Segment>& transcript,
                   MeetingJournal* journal) {
  struct Source {
    std::span<const std::int16_t> samples;
    const char* speaker;
  };
  // The microphone comes first, so within one piece "you" stands before "others" under the same
  // t_ms. meeting_recorder looks for the label "others" before it diarizes, so the two places must
  // agree.
  const Source sources[] = {{mic, "you"}, {system, "others"}};
  bool added = false;
  // The sources are independent: a failure is reported and skips that source for this piece only,
  // and the other is still transcribed.
  for (const Source& source : sources) {
    if (source.samples.empty()) continue;
    // A quiet piece is dropped before encoding, so it costs neither a token nor a request.
    if (piece_level(source.samples) < static_cast<double>(kSilenceLevel)) continue;
    auto wav = transcribe::encode_wav16k(source.samples);
    if (!wav.ok()) {
      log::error(kTarget, "meeting WAV encode failed", {log::display("e", wav.error_text())});
      continue;
    }
    // Asked for before each request rather than once per meeting, so a failed sign-in affects one
    // source of one piece and the next asks again.
    auto token = auth::session_token(backend.tokens());
    if (!token.ok()) {
      emit_status(events,
                  fmt::format("Sign-in needed: {}", auth::auth_error_message(token.error())));
      continue;
    }
    // The last argument is the length in milliseconds: at 16 kHz there are 16 samples per
    // millisecond, so 320000 samples give 20000.
    auto text = transcribe::transcribe_request(endpoint, token.value(), std::move(wav).value(),
                                               transcribe::kWavFileName, transcribe::kWavMime, "",
                                               language, source.samples.size() / 16);
    if (!text.ok()) {
      emit_status(events, fmt::format("Transcription error: {}",
                                      transcribe::transcribe_error_text(text.error())));
      continue;
    }
    std::string trimmed = text::trim(text.value());
    if (trimmed.empty()) continue;
    transcript.push_back({t_ms, source.speaker, std::move(trimmed)});
    // Reads the line back from the transcript because `trimmed` has been moved into it.
    if (journal) journal->append(transcript.back());
    added = true;
  }
  if (added) emit_transcript(events, transcript);
}

// ---- the recorder ----

Status meeting_recorder(const RecorderDeps& deps,
                        const std::shared_ptr<state::MeetingHandle>& handle,
                        const std::shared_ptr<MeetingJournal>& journal,
                        const std::string& language) {
  state::AppState* const state = deps.state.get();
  platform::Clock& clock = deps.clock;
  const PageEvents& events = deps.events;
  // The captions store was opened for this meeting by its start; once the meeting is
  // stopped its captions are taken out, which closes the store to later ones.
  const auto take_captions = [&] {
    return take_live_captions(*state->live_captions.lock(), journal.get());
  };

  const std::int64_t now_ms = clock.unix_ms();
  const std::uint64_t started_at_ms = now_ms > 0 ? static_cast<std::uint64_t>(now_ms) : 0;
  const fs::path dir = meetings_dir(state->settings_path);
  // Has to live until the function returns: `id` below refers into it, and the id stays taken
  // through save retries and notes.
  const auto reservation = reserve_id(deps.recorders, dir, meeting_id_at(now_ms));
  const std::string& id = reservation->id();
  // First of all: the bridge waits for the journal before it acknowledges a caption, and
  // each segment reaches the journal as it is made.
  journal->open(dir, {id, started_at_ms, language});

  auto mic = audio::capture_start_mic(deps.audio_input, std::nullopt);
  if (!mic.ok()) {
    // Nothing was recorded, so the journal goes, and taking the captions closes the store that the
    // start command opened.
    journal->remove();
    (void)take_captions();
    return error(fmt::format("microphone: {}", mic.error_text()));
  }
  // Empty when system audio cannot be captured. That is not an error: the meeting then goes on
  // with the microphone alone.
  std::optional<audio::CaptureHandle> loopback;
  if (auto started = audio::capture_start_loopback(deps.audio_input); started.ok()) {
    loopback.emplace(std::move(started).value());
    emit_status(events, "recording");
  } else {
    log::warn(kTarget, "loopback capture unavailable; meeting is mic-only",
              {log::display("e", started.error_text())});
    emit_status(events, kMicOnlyStatus);
  }
  // Segment times and the duration count from here on the steady clock, while captions are placed
  // against the wall clock's started_at_ms.
  const auto meeting_start = clock.steady_now();
  const MeetingRecorders& recorders_state = *deps.recorders;

  SystemAudioWriter system_audio;
  std::optional<fs::path> pcm_file;
  if (loopback) {
    std::error_code ec;
    fs::create_directories(dir, ec);  // a failure shows when the file is created
    system_audio = SystemAudioWriter::create(system_audio_file(dir, id));
    // A copy, because the writer forgets its path after a failed write and the file still has to
    // be removed at the end.
    pcm_file = system_audio.path();
  }

  const transcribe::TranscribeEndpoint endpoint = transcribe::transcribe_endpoint(deps.backend);
  std::vector<Segment> transcript;

  while (!handle->stop_requested()) {
    // Taken before the wait, so the lines carry the time the piece began and not the time its text
    // came back.
    const std::uint64_t t_ms = elapsed_ms(clock, meeting_start);
    // A stop cuts the wait short but does not leave the loop: the short piece is still drained and
    // transcribed, and audio arriving after that drain is left to capture_stop below.
    wait_for_piece(clock, *handle, *journal);
    const std::vector<std::int16_t> mic_samples = audio::capture_drain(*mic);
    const std::vector<std::int16_t> system_samples =
        loopback ? audio::capture_drain(*loopback) : std::vector<std::int16_t>{};
    system_audio.write(system_samples);
    meeting_chunk(events, deps.backend, endpoint, language, t_ms, mic_samples, system_samples,
                  transcript, journal.get());
  }

  // The end: the captions, the last piece, the first save, then diarization and notes.
  const state::LiveCaptions captions = take_captions();
  const std::uint64_t last_t_ms = elapsed_ms(clock, meeting_start);
  const std::vector<std::int16_t> mic_rest = audio::capture_stop(std::move(*mic));
  std::vector<std::int16_t> system_rest;
  if (loopback) {
    system_rest = audio::capture_stop(std::move(*loopback));
    loopback.reset();
  }
  system_audio.write(system_rest);
  meeting_chunk(events, deps.backend, endpoint, language, last_t_ms, mic_rest, system_rest,
                transcript, journal.get());

  if (captions.dropped > 0) {
    log::warn(kTarget, "caption store full; later caption ids were dropped",
              {log::Field("dropped", static_cast<unsigned long long>(captions.dropped)),
               log::Field("limit", static_cast<unsigned long long>(kLiveCaptionLimit))});
  }
  // One transcript is kept, and from_captions tells which source it came from. That later decides
  // whether the page needs the segments sent again and whether diarization applies.
  KeptTranscript kept =
      kept_transcript(std::move(transcript), captions_to_segments(captions, started_at_ms));
  records::Meeting meeting;
  meeting.id = id;
  meeting.started_at_ms = started_at_ms;
  meeting.duration_ms = elapsed_ms(clock, meeting_start);
  meeting.language = language;
  meeting.segments = std::move(kept.segments);
  const bool use_captions = kept.from_captions;

  auto remove_system_audio = [&] {
    // Also a file left after a write failure: it is of no use once the meeting ends.
    system_audio.close();
    if (pcm_file) {
      std::error_code ec;
      fs::remove(*pcm_file, ec);
    }
  };
  // The first save, at once, whatever the meeting holds: diarization and notes only
  // update a meeting that is already stored, and the journal is needed no longer. Only a
  // meeting with neither a transcribed line nor a caption stores nothing.
  if (!meeting.segments.empty()) {
    const bool saved = save_until_saved(deps, id, [&] {
      // Taken inside the callback, so the lock is free during the 30 seconds between attempts.
      // meeting_save does not call lock_file itself, and this keeps the save apart from updates
      // and deletes.
      auto lock = lock_file(meeting_file(dir, id));
      return meeting_save(dir, meeting);
    });
    if (!saved) {
      remove_system_audio();
      return ok_status();  // quitting, the disk still refuses: the journal keeps it
    }
  }
  // Only reached once the meeting is stored or there was nothing to store. Removed any earlier, a
  // crash before the save would lose the meeting.
  journal->remove();
  if (use_captions) {
    log::info(kTarget, "using Meet captions as transcript",
              {log::Field("blocks", static_cast<unsigned long long>(meeting.segments.size()))});
    // The page has so far been sent only transcribed lines, so the captions replace them as a
    // whole.
    emit_transcript(events, meeting.segments);
  }

  // At quit only what is quick is done; notes can be made later from the Meeting view.
  const bool quitting = recorders_state.quitting();
  if (system_audio.path() && !quitting) {
    system_audio.close();
    std::error_code ec;
    const auto size = fs::file_size(*system_audio.path(), ec);
    const bool has_others = std::any_of(meeting.segments.begin(), meeting.segments.end(),
                                        [](const Segment& s) { return s.speaker == "others"; });
    // Needs transcribed lines from system audio and a recording that could be measured and is long
    // enough. The segments are changed in place, so the notes below are built from the diarized
    // result.
    if (!use_captions && !ec && size >= kDiarizeMinBytes && has_others) {
      diarize::diarize_segments(events, deps.backend, *system_audio.path(), language,
                                meeting.segments);
    }
  }
  remove_system_audio();

  // Nothing was stored, so there is no meeting to make notes for.
  if (meeting.segments.empty()) {
    (void)events.emit("meeting-done", R"("")");
    return ok_status();
  }
  if (quitting) return ok_status();  // stored as it is
  emit_status(events, "notes");
  const std::string text = notes::meeting_transcript_text(meeting.segments, meeting.speaker_names);
  auto made = notes::meeting_notes_request(deps.backend, text);
  if (made.ok()) {
    meeting.notes = std::move(made).value();
  } else {
    // The text may carry the answer's body: the log gets only its start.
    log::warn(kTarget, "meeting notes generation failed",
              {log::display("e", auth::answer_excerpt(made.error_text()))});
    // Kept in the meeting in full, so the failure is stored beside the transcript; only the log
    // line is shortened.
    meeting.notes_error = made.error_text();
  }
  // Counts a missing file as success. A meeting the user deleted must neither come back nor keep
  // this loop retrying every 30 seconds.
  const bool stored = save_until_saved(deps, id, [&]() -> Status {
    // Stored already: the user may have named a speaker or deleted the meeting meanwhile.
    if (!file_exists(meeting_file(dir, id))) return ok_status();
    auto updated = meeting_update(dir, id, [&](records::Meeting& current) {
      // Only these three fields are laid over the freshly loaded meeting, so speaker names given
      // since the first save survive.
      current.segments = meeting.segments;
      current.notes = meeting.notes;
      current.notes_error = meeting.notes_error;
      return ok_status();
    });
    // Looks again after a failure, since the delete may have come between the first check and the
    // update's lock.
    if (updated.ok() || !file_exists(meeting_file(dir, id))) return ok_status();
    return updated.error();
  });
  if (!stored) return ok_status();
  (void)events.emit("meeting-done", records::write_compact(meeting.id));
  return ok_status();
}

void meeting_recorder_thread(const RecorderDeps& deps, std::shared_ptr<state::MeetingHandle> handle,
                             std::shared_ptr<MeetingJournal> journal, std::string language) {
  if (Status done = meeting_recorder(deps, handle, journal, language); !done.ok()) {
    log::error(kTarget, "meeting recorder failed", {log::display("e", done.error_text())});
    emit_status(deps.events, fmt::format("Error: {}", done.error_text()));
  }
  {
    auto active = deps.state->active_meeting.lock();
    // A stop has usually emptied the slot by now, and it may hold a newer meeting's handle. Only
    // this recorder's own handle is cleared, otherwise that meeting could no longer be stopped.
    if (active->has_value() && **active == handle) active->reset();
  }
  // Sent after the slot is cleared, and after failures as well as normal ends.
  emit_status(deps.events, "stopped");
}

Status start_meeting_thread(const RecorderDeps& deps, std::shared_ptr<state::MeetingHandle> handle,
                            std::shared_ptr<MeetingJournal> journal, std::string language) {
  const auto running = deps.recorders;
  // Counted before the thread exists. If the thread counted itself, a quit in between would see
  // zero and not wait for it.
  running->begin();
  try {
    // The deps are captured by copy, because the detached thread outlives the caller's reference.
    // Its end() comes last, so whoever waits for the count also waits for the final status.
    std::thread(
        [deps](std::shared_ptr<state::MeetingHandle> h, std::shared_ptr<MeetingJournal> j,
               std::string lang) {
          name_this_thread("meeting recorder");
          meeting_recorder_thread(deps, std::move(h), std::move(j), std::move(lang));
          deps.recorders->end();
        },
        std::move(handle), std::move(journal), std::move(language))
        .detach();
  } catch (const std::system_error& e) {
    // No thread runs to call end(), so the count is undone here; otherwise a later wait would use
    // up its whole bound.
    running->end();
    return error(fmt::format("cannot start the meeting recorder: {}", e.what()));
  }
  return ok_status();
}

bool finish_meetings_at_quit(MeetingRecorders& recorders, state::AppState& state,
                             std::chrono::milliseconds bound) {
  // The order matters: the quit is set before the stop wakes the recorder, so the recorder finds
  // it set and leaves out diarization and notes.
  recorders.quit();
  cmd_stop_meeting(state);
  if (recorders.wait_ended(bound)) return true;
  log::warn(kTarget, "meetings still finishing at quit; their journals keep them");
  return false;
}

// ---- the commands ----

Status cmd_start_meeting(const RecorderDeps& deps, const std::optional<std::string>& language) {
  state::AppState* const state = deps.state.get();
  MeetingRecorders* const running = deps.recorders.get();
  if (running->quitting()) return error(std::string(kQuitting));
  auto handle = std::make_shared<state::MeetingHandle>();
  auto journal = std::make_shared<MeetingJournal>();
  {
    // Makes the check for an active meeting and the storing of the handle one step, so two
    // simultaneous starts cannot both pass.
    std::lock_guard turn(running->starting);
    if (state::cmd_meeting_active(*state)) return error(std::string(kAlreadyRecording));
    // Emptied before anyone can learn that the meeting records: every caption the bridge
    // accepts from now on is this meeting's.
    open_live_captions(*state->live_captions.lock(), journal);
    *state->active_meeting.lock() = handle;
  }
  std::string chosen;
  if (language) {
    chosen = *language;
  } else {
    auto settings = load_settings(state->settings_path);
    // Unreadable settings do not prevent a start; the language falls back to "auto". A language
    // passed in is used as given, and the settings are not read.
    chosen = settings.ok() ? settings->meeting_language : "auto";
  }
  state->meeting_suggestion.lock()->reset();
  // The handle and the journal are passed as copies because the failure branch still needs them to
  // undo the start: it clears the slot, closes the captions store and removes the journal.
  if (Status started = start_meeting_thread(deps, handle, journal, std::move(chosen));
      !started.ok()) {
    {
      auto active = state->active_meeting.lock();
      if (active->has_value() && **active == handle) active->reset();
    }
    (void)take_live_captions(*state->live_captions.lock(), journal.get());
    journal->remove();
    return started;
  }
  return ok_status();
}

void cmd_stop_meeting(state::AppState& state) {
  std::shared_ptr<state::MeetingHandle> handle;
  {
    auto active = state.active_meeting.lock();
    // The slot is emptied at once, not when the thread ends, so a second stop finds nothing and
    // does nothing.
    if (active->has_value()) handle = std::move(**active);
    active->reset();
  }
  // Called after the slot's lock is released, so whatever stop() wakes does not run into a lock
  // still held here.
  if (handle) handle->stop();
}

}  // namespace quorbel::meeting
