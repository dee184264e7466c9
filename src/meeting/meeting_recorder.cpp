/*
 * Runs a meeting from the start command to the saved file. cmd_start_meeting claims the
 * active_meeting slot and starts a detached thread, where meeting_recorder captures the microphone
 * and, if it can, system audio, and hands each piece of about 20 seconds to meeting_chunk for
 * transcription. After a stop it transcribes the rest, picks captions or the live transcript, may
 * diarize, asks for notes and saves. The threads meet in the stop handle, the captions store and
 * the set of ids in use; progress and errors go out as meeting-status events.
 */
#include "meeting/meeting_recorder.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "audio/capture.h"
#include "auth/access_token.h"
#include "auth/answer_excerpt.h"
#include "auth/auth_error.h"
#include "diarize/diarize.h"
#include "framework/app_handle.h"
#include "ipc/app_state.h"
#include "meeting/live_captions.h"
#include "meeting/meeting_store.h"
#include "notes/meeting_notes.h"
#include "notes/notes_text.h"
#include "records/json_write.h"
#include "records/settings.h"
#include "support/atomic_file.h"
#include "support/log.h"
#include "support/text.h"
#include "transcribe/wav.h"

namespace quorbel::meeting {
namespace {

namespace fs = std::filesystem;
using records::Segment;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "merlisk::meeting";
constexpr auto kPieceCheck = 200ms;
// Seconds are cut to whole ones and compared with "greater than", so 19.9 s counts as 19 and the
// piece ends at the first check from 20.0 s on.
constexpr std::int64_t kPieceSeconds = 19;  // a piece ends once more whole seconds passed

void emit_status(const AppHandle& app, std::string_view status) {
  (void)app.emit("meeting-status", records::write_compact(status));
}

// The whole transcript goes out each time, not just the new lines. It is encoded twice: the
// payload is a JSON string whose content is the JSON array of segments, so a listener has to parse
// that string once more.
void emit_transcript(const AppHandle& app, const std::vector<Segment>& segments) {
  (void)app.emit("meeting-transcript", records::write_compact(records::write_compact(segments)));
}

// The ids of the meetings this process is recording or finishing. A meeting without
// system audio has no file on disk until it is saved, so two meetings started within one
// second would otherwise both take the same id and the later save would replace the
// earlier meeting. Registered with the application the first time it is needed.
struct RecordingIds {
  std::mutex mu;
  std::set<std::string> ids;  // guarded by mu
};

std::shared_ptr<RecordingIds> recording_ids(const AppHandle& app) {
  if (auto ids = app.try_state<RecordingIds>()) return ids;
  (void)app.manage(std::make_shared<RecordingIds>());  // the first registration stays
  // Two recorders may both find nothing above and both register. Reading the registered set back,
  // instead of keeping one's own, gives both the same one.
  return app.try_state<RecordingIds>();
}

// Holds an id for the life of one recorder.
class IdReservation {
 public:
  IdReservation(std::shared_ptr<RecordingIds> ids, std::string id)
      : ids_(std::move(ids)), id_(std::move(id)) {}
  ~IdReservation() {
    std::lock_guard lock(ids_->mu);
    ids_->ids.erase(id_);
  }
  IdReservation(const IdReservation&) = delete;
  IdReservation& operator=(const IdReservation&) = delete;
  const std::string& id() const { return id_; }

 private:
  std::shared_ptr<RecordingIds> ids_;
  std::string id_;
};

fs::path system_audio_file(const fs::path& dir, const std::string& id) {
  return dir / (id + ".others.pcm");
}

bool file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The start time's id, or the first of "-2", "-3", ... after it that no file of the
// meetings folder and no other recorder of this process uses.
std::unique_ptr<IdReservation> reserve_id(const AppHandle& app, const fs::path& dir,
                                          const std::string& base) {
  auto ids = recording_ids(app);
  // One lock spans the search and the insert, so two recorders that start in the same second
  // cannot both find an id free: the first gets the base, the second the base with "-2".
  std::lock_guard lock(ids->mu);
  std::string id = base;
  for (int n = 2;; ++n) {
    const bool taken = ids->ids.contains(id) || file_exists(meeting_file(dir, id)) ||
                       file_exists(system_audio_file(dir, id));
    if (!taken) break;
    id = fmt::format("{}-{}", base, n);
  }
  ids->ids.insert(id);
  return std::make_unique<IdReservation>(ids, id);
}

std::uint64_t elapsed_ms(const platform::Clock& clock,
                         std::chrono::steady_clock::time_point since) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - since);
  return ms.count() > 0 ? static_cast<std::uint64_t>(ms.count()) : 0;
}

// Waits until the piece is full (more than 19 whole seconds) or the meeting is stopped.
void wait_for_piece(platform::Clock& clock, const MeetingHandle& handle) {
  const auto piece_start = clock.steady_now();
  for (;;) {
    if (handle.stop_requested()) return;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock.steady_now() - piece_start);
    if (seconds.count() > kPieceSeconds) return;
    (void)clock.sleep_for(kPieceCheck, handle.stop_token());
  }
}

fs::path data_dir(const fs::path& settings_path) {
  const fs::path parent = settings_path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Saves the meeting, once more when the first save fails, and as a last resort into the
// data folder itself, so that nothing recorded is lost. Gives the error text of a
// failed save (naming the fallback file when that worked) or none.
std::optional<std::string> save_or_keep(const fs::path& settings_path, const fs::path& dir,
                                        const records::Meeting& meeting) {
  Status saved = meeting_save(dir, meeting);
  if (saved.ok()) return std::nullopt;
  log::warn(kTarget, "failed to save meeting; trying again",
            {log::display("e", saved.error_text())});
  saved = meeting_save(dir, meeting);
  if (saved.ok()) return std::nullopt;
  log::error(kTarget, "failed to save meeting", {log::display("e", saved.error_text())});
  const fs::path fallback = data_dir(settings_path) / ("unsaved-meeting-" + meeting.id + ".json");
  Status kept = write_file_atomic(fallback, records::meeting_file_text(meeting));
  if (!kept.ok()) {
    log::error(kTarget, "failed to keep the unsaved meeting",
               {log::display("e", kept.error_text()), log::Field("path", fallback.string())});
    return saved.error_text();
  }
  // This is still an error text although the meeting was kept, so the caller reports the failed
  // save and sends no meeting-done.
  return fmt::format("{} \u2014 kept in {}", saved.error_text(), fallback.string());
}

}  // namespace

// Formatted by the system's calendar: the shared calendar offers no time-of-day format.
std::string meeting_id_at(std::int64_t unix_ms) {
  // Rounds down for times before 1970 too: -1 ms gives (-1 - 999) / 1000 = -1, where plain
  // division would give 0.
  const time_t seconds =
      static_cast<time_t>(unix_ms >= 0 ? unix_ms / 1000 : (unix_ms - 999) / 1000);
  struct tm local {};
  if (::localtime_r(&seconds, &local) == nullptr) return "00000000-000000";
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
  return n == 0 ? std::string("00000000-000000") : std::string(buffer, n);
}

// The root mean square of the samples on a scale from 0 to 1: samples all at 16384 give 0.5, all
// at -32768 give 1.0. An empty span is answered separately because the mean would divide by zero.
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
  SystemAudioWriter writer;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    log::warn(kTarget, "cannot record system audio to disk; no diarization",
              {log::display("e", os_error_text(errno))});
    return writer;
  }
  writer.fd_ = fd;
  writer.path_ = path;
  return writer;
}

SystemAudioWriter::SystemAudioWriter(SystemAudioWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {
  // A moved-from optional still holds a value, so it is cleared by hand; otherwise the emptied
  // writer would go on claiming a file.
  other.path_.reset();
}

SystemAudioWriter& SystemAudioWriter::operator=(SystemAudioWriter&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    other.path_.reset();
  }
  return *this;
}

SystemAudioWriter::~SystemAudioWriter() { close(); }

void SystemAudioWriter::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SystemAudioWriter::write(std::span<const std::int16_t> samples) {
  if (samples.empty() || fd_ < 0) return;
  std::string bytes;
  bytes.resize(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Each sample becomes two bytes, low byte first, whatever the machine's own order: -2 turns
    // into 0xFFFE and is written as FE FF.
    const auto v = static_cast<std::uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<char>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(v >> 8);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      log::warn(kTarget, "system-audio recording write failed; diarization off",
                {log::display("e", os_error_text(n < 0 ? errno : EIO))});
      close();
      // Clearing path_ is what turns diarization off, since the recorder looks at path() at the
      // end. With samples missing, later audio in the file would sit at the wrong time.
      path_.reset();
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

// ---- one piece ----

void meeting_chunk(const AppHandle& app, const transcribe::TranscribeEndpoint& endpoint,
                   std::string_view language, std::uint64_t t_ms, std::span<const std::int16_t> mic,
                   std::span<const std::int16_t> system, std::vector<Segment>& transcript) {
  struct Source {
    std::span<const std::int16_t> samples;
    const char* speaker;
  };
  const Source sources[] = {{mic, "you"}, {system, "others"}};
  bool added = false;
  // The microphone comes first, so of two lines with the same t_ms "you" stands before "others". A
  // failure in one source moves on to the next and does not end the meeting.
  for (const Source& source : sources) {
    if (source.samples.empty()) continue;
    // Silence is sorted out before the WAV, the token and the request, so a silent piece costs no
    // request and raises no sign-in message.
    if (piece_level(source.samples) < static_cast<double>(kSilenceLevel)) continue;
    auto wav = transcribe::encode_wav16k(source.samples);
    if (!wav.ok()) {
      log::error(kTarget, "meeting WAV encode failed", {log::display("e", wav.error_text())});
      continue;
    }
    auto token = auth::session_token(app);
    if (!token.ok()) {
      emit_status(app, fmt::format("Sign-in needed: {}", auth::auth_error_message(token.error())));
      continue;
    }
    // The last argument is the length in milliseconds: at 16000 samples a second there are 16 to a
    // millisecond, so 320000 samples give 20000.
    auto text = transcribe::transcribe_request(endpoint, token.value(), std::move(wav).value(),
                                               transcribe::kWavFileName, transcribe::kWavMime, "",
                                               language, source.samples.size() / 16);
    if (!text.ok()) {
      emit_status(app, fmt::format("Transcription error: {}",
                                   transcribe::transcribe_error_text(text.error())));
      continue;
    }
    std::string trimmed = text::trim(text.value());
    if (trimmed.empty()) continue;
    transcript.push_back({t_ms, source.speaker, std::move(trimmed)});
    added = true;
  }
  if (added) emit_transcript(app, transcript);
}

// ---- the recorder ----

Status meeting_recorder(const AppHandle& app, const std::shared_ptr<MeetingHandle>& handle,
                        const std::string& language) {
  auto state = app.try_state<ipc::AppState>();
  if (!state) return error(std::string(kRecorderStateMissing));
  platform::Clock& clock = app.clock();

  auto mic = audio::capture_start_mic(app.audio_input(), std::nullopt);
  if (!mic.ok()) return error(fmt::format("microphone: {}", mic.error_text()));
  std::optional<audio::CaptureHandle> loopback;
  if (auto started = audio::capture_start_loopback(app.audio_input()); started.ok()) {
    loopback.emplace(std::move(started).value());
    emit_status(app, "recording");
  } else {
    log::warn(kTarget, "loopback capture unavailable; meeting is mic-only",
              {log::display("e", started.error_text())});
    emit_status(app, kMicOnlyStatus);
  }

  const std::int64_t now_ms = clock.unix_ms();
  const std::uint64_t started_at_ms = now_ms > 0 ? static_cast<std::uint64_t>(now_ms) : 0;
  const fs::path dir = meetings_dir(state->settings_path);
  // Held until this function returns, hence past the save, so no other recorder of this process
  // can take the id while the meeting has no file yet.
  const auto reservation = reserve_id(app, dir, meeting_id_at(now_ms));
  const std::string& id = reservation->id();
  // Times within the meeting come from the steady clock, so setting the system clock during a
  // meeting does not shift them; the wall clock gives the id and started_at_ms.
  const auto meeting_start = clock.steady_now();

  {
    auto captions = state->live_captions.lock();
    clear_live_captions(*captions);
  }

  SystemAudioWriter system_audio;
  std::optional<fs::path> pcm_file;
  if (loopback) {
    std::error_code ec;
    fs::create_directories(dir, ec);  // a failure shows when the file is created
    system_audio = SystemAudioWriter::create(system_audio_file(dir, id));
    // A copy, because a failed write clears the writer's own path while the file still has to be
    // deleted at the end.
    pcm_file = system_audio.path();
  }

  const transcribe::TranscribeEndpoint endpoint = transcribe::transcribe_endpoint();
  std::vector<Segment> transcript;

  // A stop ends the wait early, but the piece in hand is still drained and transcribed before the
  // loop ends. Audio that arrives after that drain is collected by capture_stop below.
  while (!handle->stop_requested()) {
    // Taken before the wait, so the lines of a piece carry the time at which its wait began, not
    // the time at which their text came back.
    const std::uint64_t t_ms = elapsed_ms(clock, meeting_start);
    wait_for_piece(clock, *handle);
    const std::vector<std::int16_t> mic_samples = audio::capture_drain(*mic);
    const std::vector<std::int16_t> system_samples =
        loopback ? audio::capture_drain(*loopback) : std::vector<std::int16_t>{};
    system_audio.write(system_samples);
    meeting_chunk(app, endpoint, language, t_ms, mic_samples, system_samples, transcript);
  }

  // The end: the last piece, then captions or diarization, then notes, then the save.
  const std::uint64_t last_t_ms = elapsed_ms(clock, meeting_start);
  const std::vector<std::int16_t> mic_rest = audio::capture_stop(std::move(*mic));
  std::vector<std::int16_t> system_rest;
  if (loopback) {
    system_rest = audio::capture_stop(std::move(*loopback));
    loopback.reset();
  }
  system_audio.write(system_rest);
  meeting_chunk(app, endpoint, language, last_t_ms, mic_rest, system_rest, transcript);

  records::Meeting meeting;
  meeting.id = id;
  meeting.started_at_ms = started_at_ms;
  meeting.duration_ms = elapsed_ms(clock, meeting_start);
  meeting.language = language;
  meeting.segments = std::move(transcript);

  std::vector<Segment> caption_segments;
  std::size_t dropped_captions = 0;
  {
    auto captions = state->live_captions.lock();
    caption_segments = captions_to_segments(*captions, started_at_ms);
    dropped_captions = captions->dropped;
  }
  if (dropped_captions > 0) {
    log::warn(kTarget, "caption store full; later caption ids were dropped",
              {log::Field("dropped", static_cast<unsigned long long>(dropped_captions)),
               log::Field("limit", static_cast<unsigned long long>(kLiveCaptionLimit))});
  }
  // Captions replace the live transcript as a whole and the two are not mixed: 2 caption lines
  // leave the live one in place, 3 take over.
  const bool use_captions = caption_segments.size() >= kCaptionSegmentsNeeded;
  if (use_captions) {
    log::info(kTarget, "using Meet captions as transcript",
              {log::Field("blocks", static_cast<unsigned long long>(caption_segments.size()))});
    meeting.segments = std::move(caption_segments);
    emit_transcript(app, meeting.segments);
  }

  if (system_audio.path()) {
    system_audio.close();
    std::error_code ec;
    const auto size = fs::file_size(*system_audio.path(), ec);
    const bool has_others = std::any_of(meeting.segments.begin(), meeting.segments.end(),
                                        [](const Segment& s) { return s.speaker == "others"; });
    // Diarization runs only without captions, which bring speaker names of their own, and needs a
    // file size that could be read, enough audio, and at least one "others" line to work on.
    if (!use_captions && !ec && size >= kDiarizeMinBytes && has_others) {
      diarize::diarize_segments(app, *system_audio.path(), language, meeting.segments);
    }
  }
  // Also a file left after a write failure: it is of no use once the meeting ends.
  if (pcm_file) {
    std::error_code ec;
    fs::remove(*pcm_file, ec);
  }

  if (meeting.segments.empty()) {
    (void)app.emit("meeting-done", R"("")");
    return ok_status();
  }
  emit_status(app, "notes");
  const std::string text = notes::meeting_transcript_text(meeting.segments, meeting.speaker_names);
  auto made = notes::meeting_notes_request(*auth::auth_state(app), text);
  if (made.ok()) {
    meeting.notes = std::move(made).value();
  } else {
    // The text may carry the answer's body: the log gets only its start.
    log::warn(kTarget, "meeting notes generation failed",
              {log::display("e", auth::answer_excerpt(made.error_text()))});
    meeting.notes_error = made.error_text();
  }
  if (auto failed = save_or_keep(state->settings_path, dir, meeting)) {
    emit_status(app, fmt::format("Error saving meeting: {}", *failed));
    // The failure was reported just above; returning it as an error would make
    // meeting_recorder_thread report it a second time.
    return ok_status();
  }
  (void)app.emit("meeting-done", records::write_compact(meeting.id));
  return ok_status();
}

void meeting_recorder_thread(AppHandle app, std::shared_ptr<MeetingHandle> handle,
                             std::string language) {
  if (Status done = meeting_recorder(app, handle, language); !done.ok()) {
    log::error(kTarget, "meeting recorder failed", {log::display("e", done.error_text())});
    emit_status(app, fmt::format("Error: {}", done.error_text()));
  }
  if (auto state = app.try_state<ipc::AppState>()) {
    auto active = state->active_meeting.lock();
    // cmd_stop_meeting may have emptied the slot already and a new meeting may sit in it, so it is
    // cleared only while it still holds this recorder's handle.
    if (active->has_value() && **active == handle) active->reset();
  }
  // Sent after the slot has been given up, so a listener that starts a new meeting on this status
  // is not refused because of this one.
  emit_status(app, "stopped");
}

Status start_meeting_thread(const AppHandle& app, std::shared_ptr<MeetingHandle> handle,
                            std::string language) {
  try {
    std::thread(meeting_recorder_thread, app, std::move(handle), std::move(language)).detach();
  } catch (const std::system_error& e) {
    // std::thread throws when the system cannot start a thread. Turned into a Status, the failure
    // lets cmd_start_meeting undo its claim on the slot.
    return error(fmt::format("cannot start the meeting recorder: {}", e.what()));
  }
  return ok_status();
}

// ---- the commands ----

Status cmd_start_meeting(const AppHandle& app, const std::optional<std::string>& language) {
  auto state = app.try_state<ipc::AppState>();
  if (!state) return error(std::string(kRecorderStateMissing));
  auto handle = std::make_shared<MeetingHandle>();
  {
    auto active = state->active_meeting.lock();
    // The slot is tested and filled under one lock, so of two starts at once just one goes on. A
    // slot that holds a null handle counts as free.
    if (active->has_value() && **active) return error(std::string(kAlreadyRecording));
    *active = handle;
  }
  std::string chosen;
  if (language) {
    chosen = *language;
  } else {
    auto settings = load_settings(state->settings_path);
    // A language given by the caller wins; without one the settings decide, and settings that do
    // not load give "auto" instead of keeping the meeting from starting.
    chosen = settings.ok() ? settings->meeting_language : "auto";
  }
  state->meeting_suggestion.lock()->reset();
  if (Status started = start_meeting_thread(app, handle, std::move(chosen)); !started.ok()) {
    // Without this the slot would stay taken with no recorder to free it, and later starts would
    // fail with kAlreadyRecording until a stop emptied it.
    auto active = state->active_meeting.lock();
    if (active->has_value() && **active == handle) active->reset();
    return started;
  }
  return ok_status();
}

// Asks for the stop and returns; the last piece, the notes and the save follow on the recorder's
// thread. Because the slot is emptied here, a new meeting can start while the old one is still
// finishing, and RecordingIds keeps their ids apart.
void cmd_stop_meeting(const AppHandle& app) {
  auto state = app.try_state<ipc::AppState>();
  if (!state) return;
  std::shared_ptr<MeetingHandle> handle;
  {
    auto active = state->active_meeting.lock();
    if (active->has_value()) handle = std::move(**active);
    active->reset();
  }
  if (handle) handle->stop();
}

}  // namespace quorbel::meeting
