/*
 * Builds the coach's request, reads the analysis out of the model's answer, and keeps the latest
 * analysis and the score history on disk. `history_point_from` links the two files: it turns a
 * finished analysis into the point that `record_coach_history_point` stores. The two loads treat
 * text that does not parse as no data, while both writes go through `replace_data_file`, which
 * moves such a file aside first.
 */
#include "records/coach_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include "records/data_file.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "support/atomic_file.h"

namespace quorbel::records {

CoachRequest coach_request(std::string instructions, std::string request_text) {
  CoachRequest request;
  request.messages.push_back({"system", std::move(instructions)});
  request.messages.push_back({"user", std::move(request_text)});
  return request;
}

Result<LanguageAnalysis> analysis_from_answer(const language::ChatResponse& answer) {
  // The test for no choices must come first, since `front()` on an empty vector is undefined.
  if (answer.choices.empty() || answer.choices.front().message.content.empty()) {
    return error("empty response from analysis API");
  }
  const std::string& content = answer.choices.front().message.content;
  auto analysis = read_json<LanguageAnalysis>(content);
  if (!analysis.ok()) {
    return error(fmt::format("failed to parse analysis JSON: {} — body: {}", analysis.error_text(),
                             content));
  }
  return std::move(*analysis);
}

HistoryPoint history_point_from(const LanguageAnalysis& analysis, std::string date_str) {
  return HistoryPoint{analysis.score,
                      std::move(date_str),
                      analysis.generated_at_unix,
                      analysis.top_filler_words,
                      analysis.corpus_word_count,
                      analysis.filler_counts};
}

Result<std::optional<LanguageAnalysis>> load_language_analysis(const std::filesystem::path& path) {
  auto bytes = read_data_text(path);
  if (!bytes.ok()) return bytes.error();
  if (!bytes->has_value()) return std::optional<LanguageAnalysis>{};
  // The first star opens the Result and the second the optional; both were checked above.
  auto analysis = read_json<LanguageAnalysis>(**bytes);
  if (!analysis.ok()) return std::optional<LanguageAnalysis>{};
  return std::optional<LanguageAnalysis>{std::move(*analysis)};
}

Status save_language_analysis(const std::filesystem::path& path, const LanguageAnalysis& analysis) {
  // A language.json that does not read is kept beside the new analysis.
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives a negative count; it becomes 0 below, because the cast to
  // unsigned would wrap it to a huge number.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return replace_data_file(path, write_compact(analysis),
                           data_file_before_write<LanguageAnalysis>(path),
                           ms < 0 ? 0 : static_cast<std::uint64_t>(ms));
}

Result<std::vector<HistoryPoint>> load_coach_history(const std::filesystem::path& path) {
  auto bytes = read_data_text(path);
  if (!bytes.ok()) return bytes.error();
  if (!bytes->has_value()) return std::vector<HistoryPoint>{};
  auto points = read_json<std::vector<HistoryPoint>>(**bytes);
  if (!points.ok()) return std::vector<HistoryPoint>{};
  return std::move(*points);
}

Status record_coach_history_point(const std::filesystem::path& path, HistoryPoint point,
                                  std::uint64_t now_unix_ms) {
  // The command and the daily run may both get here; neither may lose the other's point.
  auto lock = lock_file(path);
  // The read must come after the lock: a list read earlier could lack a point the other caller has
  // just written, and writing it back would drop that point.
  auto stored = read_data_file<std::vector<HistoryPoint>>(path);
  // Edits go straight into `stored.value`, while `stored` keeps the state of the read for the
  // write below.
  std::vector<HistoryPoint>& points = stored.value;
  auto same_day = std::find_if(points.begin(), points.end(),
                               [&](const HistoryPoint& p) { return p.date_str == point.date_str; });
  // With days A and B stored, a new point for A takes the first place and the list stays A, B; a
  // point for C makes it A, B, C.
  if (same_day != points.end()) {
    *same_day = std::move(point);
  } else {
    points.push_back(std::move(point));
  }
  // After a failed read the list holds just the new point; passing `stored` makes this call refuse
  // the write instead of replacing the history with it.
  return replace_data_file(path, write_compact(points), stored, now_unix_ms);
}

}  // namespace quorbel::records
