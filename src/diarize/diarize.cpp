/*
 * Swaps a meeting's lines from other speakers for the ones the backend makes out of the recorded
 * system audio. diarize_segments drives the work: it opens the file as a streamed WAV, takes a
 * session token, posts both through diarize_request and merges the segments that
 * diarize_answer_segments read from the answer. Each step returns a Result, and the caller's list
 * is changed only after all of them have succeeded with at least one segment.
 */
#include "diarize/diarize.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "auth/access_token.h"
#include "auth/answer_excerpt.h"
#include "auth/auth_error.h"
#include "records/diarize_records.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "support/atomic_file.h"
#include "support/log.h"
#include "support/open_file.h"
#include "support/percent_encoding.h"
#include "support/text.h"
#include "transcribe/wav.h"

namespace quorbel::diarize {
namespace {

constexpr std::string_view kTarget = "merlisk::meeting";
// An error answer is quoted by its start only.
constexpr auth::BodyQuote kErrorBodyQuote{.trimmed = true, .max_chars = 300};

// The open system-audio file behind a streamed body: the header first, then the file.
class WavSource {
 public:
  WavSource(UniqueFd fd, std::string header) : fd_(std::move(fd)), header_(std::move(header)) {}

  // Header bytes and file bytes never share one call: with max 16, a 44-byte header goes out as
  // 16, 16 and 12 bytes, and the next call starts on the file. A return of 0 means the end of the
  // file.
  Result<std::size_t> read(char* buffer, std::size_t max) {
    if (sent_header_ < header_.size()) {
      const std::size_t n = std::min(max, header_.size() - sent_header_);
      std::memcpy(buffer, header_.data() + sent_header_, n);
      sent_header_ += n;
      return n;
    }
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, max);
      if (n >= 0) return static_cast<std::size_t>(n);
      // A signal can interrupt the read before it delivers a byte; that is retried, while any
      // other error ends the stream.
      if (errno != EINTR) return error(os_error_text(errno));
    }
  }

 private:
  UniqueFd fd_;
  std::string header_;
  std::size_t sent_header_ = 0;
};

}  // namespace

std::string diarize_path(std::string_view language) {
  std::string path = "/v1/diarize";
  // The match is exact, so "Auto" is still sent as a language. "en" gives
  // "/v1/diarize?language=en".
  if (!language.empty() && language != "auto") {
    path += "?language=" + net::percent_encode(language);
  }
  return path;
}

std::string diarize_wav_header(std::uint64_t data_length) {
  // The cast keeps the value only while it fits in 32 bits; diarize_wav_body checks the limit
  // before it calls this.
  return transcribe::wav16k_header(static_cast<std::uint32_t>(data_length));
}

Result<http::StreamBody> diarize_wav_body(const std::filesystem::path& pcm_path) {
  UniqueFd fd = open_for_read(pcm_path);
  if (!fd.valid()) return error(os_error_text(errno));
  const FileStatus status = status_of(fd);
  if (status.kind == FileKind::Failed) return error(os_error_text(status.error));
  const std::uint64_t size = status.size;
  // 4,294,967,259 + 36 is 4,294,967,295, the largest 32-bit value; one byte more and the header
  // could not state its size.
  if (size > kLargestWavData) return error("recording too large to diarize");
  auto source = std::make_shared<WavSource>(std::move(fd), diarize_wav_header(size));
  http::StreamBody body;
  body.size = transcribe::kWavHeaderSize + size;
  body.content_type = "audio/wav";
  // Copies of this function share one source and so one read position; the source, with its open
  // file, lives until the last copy is gone.
  body.read = [source](char* buffer, std::size_t max) { return source->read(buffer, max); };
  return body;
}

Result<std::vector<records::Segment>> diarize_request(const auth::BackendClient& backend,
                                                      std::string_view token, http::StreamBody wav,
                                                      std::string_view language,
                                                      std::uint64_t duration_ms) {
  auto segments = backend.post_for<std::vector<records::Segment>>(
      {.api = "diarize API",
       .path = diarize_path(language),
       .token = token,
       .body = std::move(wav),
       .timeout = kDiarizeTimeout,
       .headers = {{"content-type", "audio/wav"},
                   {std::string(kDurationHeader), std::to_string(duration_ms)}},
       .quote = kErrorBodyQuote},
      [](std::string_view body) { return diarize_answer_segments(text::trim_view(body)); });
  // Passes on only the text of the client's error, which is all the caller logs.
  if (!segments.ok()) return error(segments.error().text);
  return std::move(segments).value();
}

Result<std::vector<records::Segment>> diarize_answer_segments(std::string_view body) {
  auto answer = records::read_json<records::DiarizeResponse>(body);
  if (!answer.ok()) {
    return error(fmt::format("diarize response parse failed: {}", answer.error_text()));
  }
  // An answer can parse well and still report a failure; the error wins even when segments came
  // with it.
  if (answer->error) return error(fmt::format("diarization failed: {}", *answer->error));
  std::vector<records::Segment> segments;
  segments.reserve(answer->segments.size());
  for (records::DiarizeSegment& s : answer->segments) {
    segments.push_back({s.t_ms, std::move(s.speaker), std::move(s.text)});
  }
  return segments;
}

void diarize_segments(const PageEvents& events, const auth::BackendClient& backend,
                      const std::filesystem::path& pcm_path, std::string_view language,
                      std::vector<records::Segment>& segments) {
  (void)events.emit("meeting-status", R"("speakers")");
  // The lambda lets every step return early into the one failure check below.
  auto diarized = [&]() -> Result<std::vector<records::Segment>> {
    auto wav = diarize_wav_body(pcm_path);
    if (!wav.ok()) return wav.error();
    // 16,000 samples a second of 2 bytes make 32 bytes a millisecond, so 320,000 bytes of audio
    // give 10,000 ms. Computed here because the body is moved away in the request below.
    const std::uint64_t duration_ms = (wav->size - transcribe::kWavHeaderSize) / 32;
    auto token = auth::session_token(backend.tokens());
    if (!token.ok()) return error(auth::auth_error_message(token.error()));
    return diarize_request(backend, token.value(), std::move(wav).value(), language, duration_ms);
  }();
  if (!diarized.ok()) {
    // The text may carry the start of the answer's body: the log keeps only an excerpt.
    log::warn(kTarget, "diarization failed; keeping live transcript",
              {log::display("e", auth::answer_excerpt(diarized.error_text()))});
    return;
  }
  // Must come before the erase, which would otherwise drop the other speakers' lines with nothing
  // to replace them.
  if (diarized->empty()) {
    log::warn(kTarget, "diarization returned no segments; keeping live transcript");
    return;
  }
  std::erase_if(segments, [](const records::Segment& s) { return s.speaker != "you"; });
  segments.insert(segments.end(), std::make_move_iterator(diarized->begin()),
                  std::make_move_iterator(diarized->end()));
  // The new segments were appended after the "you" lines, so a stable sort keeps "you" first when
  // both start at, say, 5,000 ms.
  std::stable_sort(
      segments.begin(), segments.end(),
      [](const records::Segment& a, const records::Segment& b) { return a.t_ms < b.t_ms; });
  (void)events.emit("meeting-transcript", records::write_compact(records::write_compact(segments)));
}

}  // namespace quorbel::diarize
