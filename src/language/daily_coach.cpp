#include "language/daily_coach.h"

#include <memory>
#include <optional>

#include <fmt/format.h>

#include "auth/answer_excerpt.h"
#include "state/app_state.h"
#include "language/coach_history.h"
#include "language/language_coach.h"
#include "records/coach_records.h"
#include "support/local_calendar.h"
#include "support/log.h"

namespace quorbel::language {

Result<std::string> daily_coach_analysis(const AppHandle& app, const auth::BackendClient& backend) {
  const std::shared_ptr<state::AppState> state = app.try_state<state::AppState>();
  if (!state) return error(std::string(kCoachStateMissing));
  const std::optional<std::string> today = calendar::today(app.clock().unix_ms());
  if (!today) return error("the clock is outside the calendar");

  // A history file that does not read holds no point for today.
  const auto points = records::load_coach_history(coach_history_path(state->settings_path));
  if (points.ok()) {
    for (const records::HistoryPoint& point : *points) {
      if (point.date_str == *today) return std::string("already analysed today");
    }
  }
  const std::uint64_t words = day_word_count(*state, *today);
  if (words < kDailyCoachMinWords) return fmt::format("only {} words today — skipping", words);

  // The same run as the Coach view's, so both store their result alike.
  auto analysis = cmd_analyze_language(app, backend);
  if (!analysis.ok()) return analysis.error();

  (void)app.emit("coach-updated", "\"\"");
  log::info("merlisk::ipc", "automatic daily coach analysis",
            {{"score", analysis->score}, {"words", words}});
  return fmt::format("analysed ({} words today)", words);
}

void daily_coach_check_thread(AppHandle app, const auth::BackendClient& backend,
                              std::stop_token stop) {
  if (!app.clock().sleep_for(kFirstCoachCheck, stop)) return;
  while (true) {
    Result<std::string> outcome = daily_coach_analysis(app, backend);
    if (outcome.ok()) {
      log::debug("merlisk", "daily coach check", {log::display("msg", *outcome)});
    } else {
      // A failure can quote the model's answer: only its start goes into the log.
      log::debug("merlisk", "daily coach check skipped",
                 {log::display("e", auth::answer_excerpt(outcome.error_text()))});
    }
    if (!app.clock().sleep_for(kCoachCheckInterval, stop)) return;
  }
}

}  // namespace quorbel::language
