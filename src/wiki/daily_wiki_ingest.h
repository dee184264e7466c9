// The daily wiki ingest: a thread that, two minutes after start and then an hour after
// each run ends, ingests the day before today when it is still pending, and tells the
// pages with "wiki-updated". Older pending days are left to the on-demand run. Also the
// process-wide lock that keeps any two ingest runs apart.
//
// Threads: daily_wiki_ingest_thread is the body of a thread of its own; it waits only on
// its clock and returns as soon as its stop token is set. wiki_ingest and
// the on-demand run may be called from any thread; the lock makes them exclusive.
#pragma once

#include <chrono>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/backend_client.h"
#include "framework/page_events.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "support/result.h"
#include "wiki/ingest_day.h"

namespace quorbel::wiki {

inline constexpr std::chrono::milliseconds kFirstIngestDelay{120'000};
inline constexpr std::chrono::milliseconds kIngestPause{3'600'000};
inline constexpr std::string_view kNothingToDo = "nothing to do";
// What a run answers when another holds the ingest lock; it writes nothing.
inline constexpr std::string_view kIngestBusy = "a wiki ingest is already running";
inline constexpr std::string_view kWikiUpdatedEvent = "wiki-updated";

// Held for the whole of one ingest run, daily or on demand. Runs take it with try_lock
// and give kIngestBusy when it is held, so no run waits behind a long one.
std::mutex& wiki_ingest_lock();

// What an ingest run, daily or on demand, works with: the state whose history names the
// pending days and gives their material and beside whose settings the wiki lies, the
// clock it dates and waits by, the backend the model is asked through, and the pages it
// tells. Everything referred to outlives the run.
struct IngestDeps {
  const state::AppState& state;
  platform::Clock& clock;
  const auth::BackendClient& backend;
  PageEvents events;
};

// The environment of one day's ingest: back-off waits on `clock` (cut short by `stop`),
// its wall clock, and `backend`.
IngestEnv ingest_env(platform::Clock& clock, const auth::BackendClient& backend,
                     std::stop_token stop);

// Sends "wiki-updated" with the payload "" to every page; a failure is ignored.
void emit_wiki_updated(const PageEvents& events);

// One daily run: ingests the local date of now − 24 h when it is pending ("nothing to do"
// otherwise, without asking for a token), then emits "wiki-updated". The result text of
// ingest_day, kNothingToDo or kIngestBusy; or the token's or the ingest's error text.
Result<std::string> wiki_ingest(const IngestDeps& deps, std::stop_token stop = {});

// The thread body: 120 s, then a run, then 3,600 s after each run ends. An error of a
// run goes to the log at debug level.
void daily_wiki_ingest_thread(const IngestDeps& deps, std::stop_token stop);

}  // namespace quorbel::wiki
