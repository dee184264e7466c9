#include "wiki/wiki_ingest_pending.h"

#include <fmt/format.h>

#include "auth/access_token.h"
#include "auth/answer_excerpt.h"
#include "history/history_store.h"
#include "support/local_calendar.h"
#include "support/log.h"
#include "wiki/day_material.h"
#include "wiki/ingest_day.h"
#include "wiki/wiki_pages.h"
#include "wiki/wiki_state.h"

namespace quorbel::wiki {
namespace {

constexpr std::string_view kTarget = "merlisk::ipc";

}  // namespace

Result<std::string> wiki_ingest_pending(const IngestDeps& deps, std::size_t limit) {
  std::unique_lock lock(wiki_ingest_lock(), std::try_to_lock);
  if (!lock.owns_lock()) return error(std::string(kIngestBusy));

  const auto wiki_dir = wiki_dir_for(deps.state.settings_path);
  const std::string today = calendar::today(deps.clock.unix_ms()).value_or("");
  const auto pending = pending_wiki_days(
      load_wiki_state(wiki_dir), history::history_daily_stats(*deps.state.history_store), today);
  if (pending.empty()) return std::string(kUpToDate);

  const IngestEnv env = ingest_env(deps.clock, deps.backend, {});
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < pending.size() && i < limit; ++i) {
    const std::string& date = pending[i];
    // Asked for each day: the session's cache answers at once, and a token that runs
    // out during a long run is refreshed instead of failing every later day.
    auto token = auth::api_access_token(deps.backend.tokens());
    if (!token.ok()) return token.error();
    const std::string material = day_context_text(deps.state, date);
    auto outcome = ingest_day(wiki_dir, *token, date, material, env);
    if (!outcome.ok()) {
      // The error may carry a whole answer body; the log keeps its start.
      log::warn(kTarget, "wiki ingest failed",
                {log::display("date", date),
                 log::display("e", auth::answer_excerpt(outcome.error_text()))});
      return error(fmt::format("{}: {}", date, outcome.error_text()));
    }
    log::info(kTarget, "wiki ingest", {log::display("date", date), log::display("msg", *outcome)});
    ++n;
    emit_wiki_updated(deps.events);
  }
  return fmt::format("processed {} day{}", n, n == 1 ? "" : "s");
}

Result<std::string> cmd_wiki_ingest_now(const IngestDeps& deps) {
  return wiki_ingest_pending(deps, kOnDemandDayLimit);
}

}  // namespace quorbel::wiki
