#include "language/daily_coach.h"

#include <fmt/format.h>

#include <optional>

#include "auth/answer_excerpt.h"
#include "language/coach_history.h"
#include "language/language_coach.h"
#include "records/coach_records.h"
#include "support/local_calendar.h"
#include "support/log.h"

namespace quorbel::language {

Result<std::string> daily_coach_analysis(const DailyCoachDeps& deps) {
  const std::optional<std::string> today = calendar::today(deps.clock.unix_ms());
  if (!today) return error("the clock is outside the calendar");

  // A history file that does not read holds no point for today.
  const auto points = records::load_coach_history(coach_history_path(deps.state.settings_path));
  if (points.ok()) {
    for (const records::HistoryPoint& point : *points) {
      if (point.date_str == *today) return std::string("already analysed today");
    }
  }
  const std::uint64_t words = day_word_count(deps.state, *today);
  if (words < kDailyCoachMinWords) return fmt::format("only {} words today — skipping", words);

  // The same run as the Coach view's, so both store their result alike.
  auto analysis = cmd_analyze_language(deps.state, deps.clock, deps.backend);
  if (!analysis.ok()) return analysis.error();

  (void)deps.events.emit("coach-updated", "\"\"");
  log::info("merlisk::ipc", "automatic daily coach analysis",
            {{"score", analysis->score}, {"words", words}});
  return fmt::format("analysed ({} words today)", words);
}

void daily_coach_check_thread(const DailyCoachDeps& deps, std::stop_token stop) {
  if (!deps.clock.sleep_for(kFirstCoachCheck, stop)) return;
  while (true) {
    Result<std::string> outcome = daily_coach_analysis(deps);
    if (outcome.ok()) {
      log::debug("merlisk", "daily coach check", {log::display("msg", *outcome)});
    } else {
      // A failure can quote the model's answer: only its start goes into the log.
      log::debug("merlisk", "daily coach check skipped",
                 {log::display("e", auth::answer_excerpt(outcome.error_text()))});
    }
    if (!deps.clock.sleep_for(kCoachCheckInterval, stop)) return;
  }
}

}  // namespace quorbel::language
