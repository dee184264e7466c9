// The periods of the summaries and the text the model gets: half-open local days and
// weeks, and the cut at the exact byte caps.
#include "summarize/summary_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_env/scoped_env.h"

namespace quorbel::summarize {
namespace {

constexpr char kMarker[] = "[...truncated...]";

records::Entry at(std::int64_t unix_ms, std::string text, bool failed = false) {
  records::Entry e;
  e.timestamp_unix_ms = static_cast<std::uint64_t>(unix_ms);
  e.text = std::move(text);
  if (failed) e.error = "network";
  return e;
}

TEST(SummaryRange, EntriesOfTheWindowAreItsErrorFreeOnesNewestFirst) {
  test::ScopedTimeZone utc("UTC0");
  const auto day = *day_range("2025-12-06");
  const auto week = *week_range({2025, 12, 6});
  const std::vector<records::Entry> entries = {
      at(day.end_ms, "next midnight"),         at(day.end_ms - 500, "23:59:59.500"),
      at(day.start_ms + 1000, "failed", true), at(day.start_ms, "midnight"),
      at(day.start_ms - 1, "yesterday"),       at(week.start_ms, "first day of the week"),
      at(week.start_ms - 1, "eight days ago"),
  };
  EXPECT_EQ(day_entry_texts(entries, day), (std::vector<std::string>{"23:59:59.500", "midnight"}));
  // The week's last second counts as the day's does.
  EXPECT_EQ(
      day_entry_texts(entries, week),
      (std::vector<std::string>{"23:59:59.500", "midnight", "yesterday", "first day of the week"}));
}

TEST(SummaryRange, TheUserTextIsCutAtTheCapOnACharacterBoundary) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::size_t cap;
    std::string expected;
  };
  const std::string a3998(3'998, 'a');
  const std::string b5998(5'998, 'b');
  // "é" is two bytes; placed so that byte 8,000 is its second byte.
  const std::string straddle = std::string(7'999, 'c') + "\xC3\xA9" + "tail";
  const Case cases[] = {
      {"under the cap", {"one", "two"}, 8'000, "one\n\ntwo\n\n"},
      {"exactly the cap",
       {a3998, b5998.substr(0, 3'998)},
       8'000,
       a3998 + "\n\n" + b5998.substr(0, 3'998) + "\n\n" + kMarker},
      {"over the cap",
       {a3998, b5998, "never"},
       8'000,
       a3998 + "\n\n" + b5998.substr(0, 4'000) + kMarker},
      {"a character across byte 8,000", {straddle}, 8'000, std::string(7'999, 'c') + kMarker},
      {"the week's cap",
       {std::string(11'999, 'w')},
       12'000,
       std::string(11'999, 'w') + "\n" + kMarker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summary_user_text(c.texts, c.cap), c.expected);
  }
  EXPECT_EQ(summary_user_text({straddle}, 8'000).size(), 7'999u + 17u);
}

}  // namespace
}  // namespace quorbel::summarize
