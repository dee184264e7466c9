/*
 * Runs one coach analysis from history to disk. cmd_analyze_language copies the entries, gets a
 * token and calls analyze_language, which samples the entries, asks the backend and completes the
 * parsed answer with locally computed figures; save_coach_result then writes the analysis and a
 * dated history point. Errors up to the parsed answer are returned to the caller, while errors in
 * storing are only logged. The sole state kept in memory between runs is the last request id.
 */
#include "language/language_coach.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "auth/access_token.h"
#include "history/history_store.h"
#include "language/coach_prompt.h"
#include "language/word_stats.h"
#include "records/chat_records.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "records/settings.h"
#include "support/atomic_file.h"
#include "support/local_calendar.h"
#include "support/log.h"

namespace quorbel::language {
namespace {

constexpr std::string_view kTarget = "merlisk::ipc";
constexpr std::size_t kTopFillers = 6;

}  // namespace

std::filesystem::path language_analysis_path(const std::filesystem::path& settings_path) {
  return beside_settings(settings_path, "language.json");
}

std::filesystem::path coach_history_path(const std::filesystem::path& settings_path) {
  return beside_settings(settings_path, "coach_history.json");
}

// Gives the current time in nanoseconds, raised where needed to stay above the last id handed out.
// Two calls within millisecond 1,000 give 1,000,000,000 and 1,000,000,001.
std::int64_t coach_request_id(const platform::Clock& clock) {
  static std::atomic<std::int64_t> last{0};
  constexpr std::int64_t kNsPerMs = 1'000'000;
  const std::int64_t ms = clock.unix_ms();
  // Keeps the multiplication below from overflowing. A clock outside this range gives 0 each time
  // and leaves `last` as it was.
  if (ms < 0 || ms > std::numeric_limits<std::int64_t>::max() / kNsPerMs) return 0;
  const std::int64_t now = ms * kNsPerMs;
  std::int64_t prev = last.load();
  std::int64_t id = 0;
  do {
    // When another thread stores first, the failed exchange reloads `prev` with its value and the
    // id is computed anew, so no two threads take the same one. A clock set back also just counts
    // on from `prev`.
    id = std::max(now, prev + 1);
  } while (!last.compare_exchange_weak(prev, id));
  return id;
}

// The id in the first line makes two messages differ even when they carry the same sample.
std::string coach_user_message(std::int64_t request_id, const CoachSample& sample) {
  return fmt::format(
      "Request id: {}\nAnalyze these {} {} voice transcripts from a learner. Be harsh but "
      "specific. The score MUST reflect this specific sample — do not anchor to previous "
      "scores.\n\n{}",
      request_id, sample.transcripts, "recent", sample.text);
}

Result<records::LanguageAnalysis> analyze_language(const auth::BackendClient& backend,
                                                   const std::vector<records::Entry>& entries,
                                                   std::string_view token,
                                                   const platform::Clock& clock) {
  const std::vector<const records::Entry*> candidates = coach_candidates(entries);
  // Returns before a request id is drawn or the backend is called.
  if (candidates.empty()) {
    return error("not enough transcripts to analyze yet — record a few first");
  }
  const CoachSample sample = build_coach_sample(candidates);
  const records::CoachRequest body = records::coach_request(
      std::string(COACH_SYSTEM_PROMPT), coach_user_message(coach_request_id(clock), sample));

  auto decoded = backend.post_for<records::language::ChatResponse>({.api = "language analysis API",
                                                                    .path = "/v1/coach",
                                                                    .token = token,
                                                                    .body = auth::record_body(body),
                                                                    .timeout = kCoachTimeout});
  if (!decoded.ok()) return error(decoded.error().text);
  auto parsed = records::analysis_from_answer(*decoded);
  if (!parsed.ok()) return parsed.error();

  records::LanguageAnalysis analysis = std::move(*parsed);
  // From here on local values replace whatever the answer held in these fields: the counts
  // describe the sample actually sent, and the fillers are counted in its corpus, as the prompt
  // tells the model to leave them out.
  analysis.transcript_count = sample.transcripts;
  analysis.corpus_word_count = sample.words;
  analysis.filler_counts = count_fillers(sample.corpus);
  // Copies the leading entries in the order count_fillers returned them. The minimum keeps the end
  // iterator inside the list: 9 counts give 6, 4 give 4, and none gives an empty list.
  analysis.top_filler_words.assign(
      analysis.filler_counts.begin(),
      analysis.filler_counts.begin() +
          static_cast<std::ptrdiff_t>(std::min(kTopFillers, analysis.filler_counts.size())));
  analysis.generated_at_unix = clock.unix_s();
  return analysis;
}

void save_coach_result(const std::filesystem::path& settings_path, const platform::Clock& clock,
                       const records::LanguageAnalysis& analysis) {
  const std::filesystem::path language = language_analysis_path(settings_path);
  // The manual command and the daily run may store at the same moment: under this lock
  // the two files end up describing the same analysis. The history file's own lock,
  // taken inside, also orders the point against a clear.
  auto lock = lock_file(language);
  // A failed write does not end the function; the history point is still attempted.
  if (Status saved = records::save_language_analysis(language, analysis); !saved.ok()) {
    log::warn(kTarget, "failed to write language analysis", {{"e", saved.error_text()}});
  }
  // The clock is read at storing time, after the exchange, so a run begun just before midnight and
  // stored just after it gets its point on the new day.
  const std::int64_t now_ms = clock.unix_ms();
  const std::optional<std::string> today = calendar::today(now_ms);
  if (!today) {
    log::warn(kTarget, "failed to record coach history point",
              {{"e", "the clock is outside the calendar"}});
    return;
  }
  // A time before 1970 is passed as 0, since the cast alone would turn a negative value into a
  // huge unsigned one.
  Status recorded = records::record_coach_history_point(
      coach_history_path(settings_path), records::history_point_from(analysis, *today),
      static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms, 0)));
  if (!recorded.ok()) {
    log::warn(kTarget, "failed to record coach history point", {{"e", recorded.error_text()}});
  }
}

Result<records::LanguageAnalysis> cmd_analyze_language(const state::AppState& state,
                                                       const platform::Clock& clock,
                                                       const auth::BackendClient& backend) {
  const std::vector<records::Entry> entries = history::history_list(*state.history_store);
  Result<std::string> token = auth::api_access_token(backend.tokens());
  // This and the next failure return before save_coach_result, so both files keep what the last
  // stored run left.
  if (!token.ok()) return token.error();
  auto analysis = analyze_language(backend, entries, *token, clock);
  if (!analysis.ok()) return analysis.error();
  // Returns no status: the caller receives the analysis even when neither file could be written.
  save_coach_result(state.settings_path, clock, *analysis);
  return analysis;
}

Result<std::optional<records::LanguageAnalysis>> cmd_get_cached_language_analysis(
    const state::AppState& state) {
  return records::load_language_analysis(language_analysis_path(state.settings_path));
}

}  // namespace quorbel::language
