/*
 * Sends recorded audio for transcription from two sources, a file on disk or audio held in the
 * shared state, and finishes the transcript in the same way for both. Each command gets its audio
 * first, then an access token, then the settings, so missing or unusable audio fails before any
 * token is asked for. The transcript may then pass through clean-up, and the history is changed
 * last, followed by the change event. Errors up to the transcription leave the history and the
 * kept audio as they were.
 */
#include "transcribe/upload.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "auth/access_token.h"
#include "cleanup/polish_transcript.h"
#include "history/history_store.h"
#include "records/settings.h"
#include "support/log.h"
#include "support/open_file.h"
#include "support/text.h"
#include "transcribe/audio_mime.h"
#include "transcribe/dictation_worker.h"
#include "transcribe/transcribe_request.h"

namespace quorbel::transcribe {
namespace {

constexpr std::string_view kTarget = "merlisk::ipc";
constexpr std::uint64_t kMebibyte = 1'048'576;

std::string system_message(int err) {
  return std::error_code(err, std::generic_category()).message();
}

Error read_error(int err) { return error("couldn't read file: " + system_message(err)); }

// The limit itself passes: 26,214,400 bytes are accepted, 26,214,401 refused. read_upload asks
// twice, with the reported size and with the size actually read.
std::optional<Error> size_error(std::uint64_t size) {
  if (size == 0) return error("that file is empty");
  if (size > kUploadLimitBytes) return error(upload_too_large_text(size));
  return std::nullopt;
}

// The whole file, refused by its size before any of it is read. A file that is not a
// regular one (a pipe, say) has no size to ask for: it is read up to one byte past the
// limit, which is enough to refuse it.
Result<std::string> read_upload(const std::string& path) {
  UniqueFd fd = open_for_read(path_from_utf8(path));
  if (!fd.valid()) return read_error(errno);
  const FileStatus status = status_of(fd);
  if (status.kind == FileKind::Failed) return read_error(status.error);
  // A folder can be opened for reading on Linux, so it is turned down here, with the system's own
  // text for EISDIR.
  if (status.kind == FileKind::Folder) return read_error(EISDIR);

  std::string bytes;
  // Stands for whatever has no size to ask for; a regular file replaces it with its own size
  // below.
  std::uint64_t want = kUploadLimitBytes + 1;
  if (status.kind == FileKind::Regular) {
    const std::uint64_t size = status.size;
    if (auto refused = size_error(size)) return *refused;
    want = size;
    bytes.reserve(size);
  }
  char buffer[64 * 1024];
  // Each read asks for a full buffer, so the result may run past `want`: with 100,000 wanted, a
  // file that has grown can yield 131,072 bytes after two reads. That is why the size is checked
  // again after the loop.
  while (bytes.size() < want) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      // A signal arrived before any byte was read; nothing is lost, so the read is simply
      // repeated.
      if (errno == EINTR) continue;
      return read_error(errno);
    }
    // The end may come before `want` when the file has shrunk; the shorter content is used unless
    // it is now empty.
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  // The file may have changed since its size was asked for.
  if (auto refused = size_error(bytes.size())) return *refused;
  return bytes;
}

// "/tmp/talk.mp3" gives "talk.mp3". A path without a usable last part, such as "/tmp/" or "..",
// gives "audio". Linux file names may hold any bytes, so the name is repaired to valid UTF-8
// before it enters the request.
std::string upload_file_name(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (name.empty() || name == "." || name == "..") return "audio";
  return text::repair_utf8(name);
}

bool blank(std::string_view text) { return text::trim(text).empty(); }

// The transcript cleaned up when the settings ask for it; a failure keeps the transcript.
std::string cleaned_up(const auth::BackendClient& backend, const Settings& settings,
                       const std::string& token, std::string text, std::string_view warning) {
  // Blank text is returned as it is, which spares a clean-up request with nothing to work on.
  if (!settings.ai_cleanup || blank(text)) return text;
  Result<std::string> polished = cleanup::polish_transcript(backend, token, text);
  if (!polished.ok()) {
    log::warn(kTarget, warning, {log::display("e", polished.error_text())});
    return text;
  }
  return std::move(polished).value();
}

}  // namespace

std::string upload_too_large_text(std::uint64_t size) {
  // Dividing as double keeps the fraction: 30,000,000 bytes show as 28.6, where an integer
  // division would give 28.
  return fmt::format("file is {:.1f} MB — Groq's limit is 25 MB. Trim or compress it first.",
                     static_cast<double>(size) / static_cast<double>(kMebibyte));
}

Result<std::string> cmd_transcribe_upload(const UploadDeps& deps, const std::string& path,
                                          bool save_to_history) {
  state::AppState& state = deps.state;
  const auth::BackendClient& backend = deps.backend;
  Result<std::string> bytes = read_upload(path);
  if (!bytes.ok()) return bytes.error();
  const std::string file_name = upload_file_name(path);

  Result<std::string> token = auth::api_access_token(backend.tokens());
  if (!token.ok()) return token.error();
  // Settings that do not load give way to the defaults instead of failing the upload. They are
  // read once, so the language, the vocabulary and the clean-up choice of one call belong
  // together.
  const Settings settings = load_settings(state.settings_path).value_or(default_settings());

  const TranscribeEndpoint endpoint = transcribe_endpoint(backend);
  TranscribeResult<std::string> transcript =
      transcribe_request(endpoint, *token, std::move(*bytes), file_name,
                         mime_for_extension(file_name), settings.vocabulary, settings.language, 0);
  if (!transcript.ok()) return error(transcribe_error_text(transcript.error()));

  std::string text = cleaned_up(backend, settings, *token, std::move(transcript).value(),
                                "upload cleanup failed; using raw transcript");
  // A blank transcript is still a success and is returned, but leaves no history entry and emits
  // no event.
  if (save_to_history && !blank(text)) {
    history::history_add(*state.history_store, history::history_entry_new(deps.clock, 0, 0, text));
    emit_history_changed(deps.events);
  }
  return text;
}

Result<std::string> cmd_retry_transcription(const UploadDeps& deps, std::uint64_t id) {
  state::AppState& state = deps.state;
  const auth::BackendClient& backend = deps.backend;
  std::optional<state::RetryAudio> kept;
  {
    // The entry is copied and the lock released at the end of this block, so the network calls
    // below hold up nobody else, and an overlapping call that erases the entry cannot take the
    // audio away from this one.
    auto audio = state.retry_audio.lock();
    if (auto it = audio->find(id); it != audio->end()) kept = it->second;
  }
  if (!kept) return error("audio for this transcript is no longer available");

  Result<std::string> token = auth::api_access_token(backend.tokens());
  if (!token.ok()) return token.error();
  const Settings settings = load_settings(state.settings_path).value_or(default_settings());

  const TranscribeEndpoint endpoint = transcribe_endpoint(backend);
  TranscribeResult<std::string> transcript = transcribe_request(
      endpoint, *token, std::string(kept->wav.begin(), kept->wav.end()), kWavFileName, kWavMime,
      kept->prompt, settings.language, kept->duration_ms);
  if (!transcript.ok()) return error(transcribe_error_text(transcript.error()));

  std::string text = cleaned_up(backend, settings, *token, std::move(transcript).value(),
                                "retry cleanup failed; using raw transcript");
  // The history is updated before the audio is dropped. When no entry can be replaced, the call
  // returns here and the audio stays kept.
  if (!history::history_replace_failed(*state.history_store, id, kept->duration_ms, text)) {
    return error("could not find the failed transcript to update");
  }
  state.retry_audio.lock()->erase(id);
  emit_history_changed(deps.events);
  return text;
}

}  // namespace quorbel::transcribe
