/*
 * Ingests yesterday on a timer. The thread body calls wiki_ingest in a loop; each call takes the
 * lock, checks that the day is pending, gets a token, gathers the material and passes it to
 * ingest_day. Results travel back as text, and the loop logs only errors.
 */
#include "wiki/daily_wiki_ingest.h"

#include <algorithm>
#include <cstdint>

#include "auth/access_token.h"
#include "auth/answer_excerpt.h"
#include "history/history_store.h"
#include "support/local_calendar.h"
#include "support/log.h"
#include "wiki/day_material.h"
#include "wiki/wiki_pages.h"
#include "wiki/wiki_state.h"

namespace quorbel::wiki {
namespace {

constexpr std::string_view kTarget = "merlisk";
constexpr std::int64_t kDayMs = 86'400'000;

}  // namespace

std::mutex& wiki_ingest_lock() {
  // One per process by its nature: it keeps apart runs that share only the wiki folder.
  static std::mutex lock;
  return lock;
}

IngestEnv ingest_env(platform::Clock& clock, const auth::BackendClient& backend,
                     std::stop_token stop) {
  // The clock and the backend are borrowed, while the stop token is copied into the sleeper.
  return IngestEnv{[&clock, stop](std::chrono::milliseconds d) { return clock.sleep_for(d, stop); },
                   [&clock] { return clock.unix_ms(); }, backend};
}

void emit_wiki_updated(const PageEvents& events) { (void)events.emit(kWikiUpdatedEvent, "\"\""); }

Result<std::string> wiki_ingest(const IngestDeps& deps, std::stop_token stop) {
  // Taken before the state is read, so no other run can ingest the day between the pending check
  // and the writes.
  std::unique_lock lock(wiki_ingest_lock(), std::try_to_lock);
  if (!lock.owns_lock()) return std::string(kIngestBusy);

  const std::int64_t now = deps.clock.unix_ms();
  // Both dates come from one clock reading, so midnight cannot fall between them.
  const auto day = calendar::local_date(now - kDayMs);
  const auto today = calendar::today(now);
  if (!day || !today) return std::string(kNothingToDo);

  const auto wiki_dir = wiki_dir_for(deps.state.settings_path);
  const auto pending = pending_wiki_days(
      load_wiki_state(wiki_dir), history::history_daily_stats(*deps.state.history_store), *today);
  if (std::find(pending.begin(), pending.end(), *day) == pending.end()) {
    return std::string(kNothingToDo);
  }

  auto token = auth::api_access_token(deps.backend.tokens());
  if (!token.ok()) return token.error();
  const std::string material = day_context_text(deps.state, *day);
  auto outcome =
      ingest_day(wiki_dir, *token, *day, material, ingest_env(deps.clock, deps.backend, stop));
  // A skipped day is a success too, so the pages are told even when none of them changed.
  if (outcome.ok()) emit_wiki_updated(deps.events);
  return outcome;
}

void daily_wiki_ingest_thread(const IngestDeps& deps, std::stop_token stop) {
  if (!deps.clock.sleep_for(kFirstIngestDelay, stop)) return;
  for (;;) {
    auto outcome = wiki_ingest(deps, stop);
    // Busy and nothing-to-do answers are successes and stay out of the log. After an error the
    // loop goes on, and the next round takes whatever day is then yesterday.
    if (!outcome.ok()) {
      log::debug(kTarget, "daily wiki ingest skipped",
                 {log::display("e", auth::answer_excerpt(outcome.error_text()))});
    }
    if (!deps.clock.sleep_for(kIngestPause, stop)) return;
  }
}

}  // namespace quorbel::wiki
