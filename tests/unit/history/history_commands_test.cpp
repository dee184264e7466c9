/*
 * Fills a history store and compares the JSON text of the list, search, totals, count and daily
 * commands with exact strings. The cases are tables of a name, a call and the expected text, run
 * one after another on the same store. Failed entries show up in the list but not in the searches,
 * totals, counts or daily rows.
 */
#include "history/history_commands.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "records/json_write.h"
#include "test_env/scoped_env.h"

namespace quorbel::history {
namespace {

using records::write_compact;

using test::ScopedTimeZone;

struct Case {
  const char* name;
  std::function<std::string(const HistoryStore&)> run;
  std::string json;
};

// The store is passed as const, so the cases can share it without one changing the next. The
// comparison is on text, so key order and spacing count as well as values.
void expect_results(const HistoryStore& store, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(store), c.json);
  }
}

TEST(HistoryCommands, EmptyHistoryAnswersEmptyResults) {
  HistoryStore store(std::nullopt, 500);
  expect_results(
      store,
      {
          {"list", [](const HistoryStore& s) { return write_compact(cmd_history_list(s)); }, "[]"},
          {"search", [](const HistoryStore& s) { return write_compact(cmd_history_search(s, "")); },
           "[]"},
          {"totals", [](const HistoryStore& s) { return write_compact(cmd_history_totals(s)); },
           R"({"count":0,"words":0,"duration_ms":0})"},
          {"total count",
           [](const HistoryStore& s) { return write_compact(cmd_history_total_count(s)); }, "0"},
          {"daily", [](const HistoryStore& s) { return write_compact(cmd_daily_stats(s)); }, "[]"},
      });
}

TEST(HistoryCommands, AnswersTheStoreContentInTheCommandForms) {
  // The daily rows group by local date, so the zone is fixed. At 03:59 UTC the first entry falls
  // on 2025-03-11, but four hours further west it would be 23:59 on the 10th.
  ScopedTimeZone zone("UTC0");
  HistoryStore store(std::nullopt, 500);
  records::Entry ok;
  ok.timestamp_unix_ms = 1741665540000;  // 2025-03-11T03:59:00Z
  ok.duration_ms = 1500;
  ok.word_count = 2;
  ok.text = "Hello there";
  // The entries carry no id of their own here; the store numbers them 1 and 2 in the order they
  // are added.
  history_add(store, ok);
  records::Entry failed;
  failed.timestamp_unix_ms = 1741665600000;
  failed.duration_ms = 700;
  // The error text contains the word searched for below, so a search that looked into errors would
  // return two entries instead of one.
  failed.error = "hello failed";
  history_add(store, failed);

  // The list shows both entries with the later one first. The sums leave the failed one out: the
  // duration stays 1500 and not 2200, and the count is 1.
  expect_results(
      store,
      {
          {"list, newest first, error as null or text",
           [](const HistoryStore& s) { return write_compact(cmd_history_list(s)); },
           R"([{"id":2,"timestamp_unix_ms":1741665600000,"duration_ms":700,"word_count":0,)"
           R"("text":"","error":"hello failed"},)"
           R"({"id":1,"timestamp_unix_ms":1741665540000,"duration_ms":1500,"word_count":2,)"
           R"("text":"Hello there","error":null}])"},
          {"search ignores case and error texts",
           [](const HistoryStore& s) { return write_compact(cmd_history_search(s, "HELLO")); },
           R"([{"id":1,"timestamp_unix_ms":1741665540000,"duration_ms":1500,"word_count":2,)"
           R"("text":"Hello there","error":null}])"},
          {"search keeps the query untrimmed",
           [](const HistoryStore& s) { return write_compact(cmd_history_search(s, "hello ")); },
           R"([{"id":1,"timestamp_unix_ms":1741665540000,"duration_ms":1500,"word_count":2,)"
           R"("text":"Hello there","error":null}])"},
          {"totals count only the success",
           [](const HistoryStore& s) { return write_compact(cmd_history_totals(s)); },
           R"({"count":1,"words":2,"duration_ms":1500})"},
          {"total count",
           [](const HistoryStore& s) { return write_compact(cmd_history_total_count(s)); }, "1"},
          {"daily rows", [](const HistoryStore& s) { return write_compact(cmd_daily_stats(s)); },
           R"([{"date":"2025-03-11","words":2,"count":1,"duration_ms":1500}])"},
      });
}

}  // namespace
}  // namespace quorbel::history
