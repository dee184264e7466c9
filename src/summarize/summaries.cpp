/*
 * Turns a day's or a week's dictations into one summary, from summaries.json or through the
 * backend. A Period carries all that differs between the two, so one routine serves both: it
 * gathers the texts, tries the cache, posts the request and stores an answer that is not empty.
 * The cache-only commands build the same Period and count the same texts but stop at the lookup,
 * so a change to the key or the selection must reach both ways.
 */
#include "summarize/summaries.h"

#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "auth/access_token.h"
#include "history/history_store.h"
#include "records/data_file.h"
#include "records/json_write.h"
#include "records/settings.h"
#include "summarize/summary_prompts.h"
#include "summarize/summary_range.h"
#include "support/atomic_file.h"
#include "support/local_calendar.h"
#include "support/log.h"
#include "support/text.h"

namespace quorbel::summarize {
namespace {

constexpr std::string_view kTarget = "merlisk::summarize";
constexpr std::string_view kModel = "llama-3.1-8b-instant";

// What makes the day and the week differ.
struct Period {
  // The entry's name in the cache file. A day uses the caller's text unchanged, so two spellings
  // of one date have separate entries; the "week:" prefix keeps a week apart from the day it ends
  // on.
  std::string key;
  SummaryRange range;
  // In bytes of the joined texts; the truncation mark comes on top of it.
  std::size_t cap;
  int max_tokens;
  // This view and the ones below point at string literals, which live as long as the process, so a
  // Period can be copied and returned.
  std::string_view prompt;
  std::chrono::milliseconds timeout;
  std::string_view none_text;
  std::string_view api_text;
  std::string_view write_failed;
};

std::filesystem::path summaries_path(const state::AppState& state) {
  return beside_settings(state.settings_path, "summaries.json");
}

// Library messages start with their own bracketed code ("[json.exception.parse_error.101]
// parse error at ..."); the page wants the message itself.
std::string without_library_code(std::string_view what) {
  if (what.starts_with('[')) {
    const auto close = what.find("] ");
    // Drops the bracket and the space after it, so "[x.101] parse error" becomes "parse error". A
    // text that opens with a bracket but has no "] " stays whole.
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// The first choice's content when it is a string, else "".
std::string first_content(const nlohmann::json& answer) {
  if (!answer.is_object()) return {};
  const auto choices = answer.find("choices");
  // front() on an empty array is undefined, so emptiness is tested before it is called.
  if (choices == answer.end() || !choices->is_array() || choices->empty()) return {};
  const nlohmann::json& first = choices->front();
  if (!first.is_object()) return {};
  const auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return {};
  const auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return {};
  return content->get<std::string>();
}

// The answer's first content, trimmed; the parser's text when the body is no JSON.
Result<std::string> answer_content(std::string_view body) {
  try {
    // Valid JSON of an unexpected shape is no error here: it gives an empty success, which
    // summarize returns without storing.
    return text::trim(first_content(nlohmann::json::parse(body)));
  } catch (const std::exception& e) {
    return error(without_library_code(e.what()));
  }
}

std::uint64_t now_unix_s(const platform::Clock& clock) {
  const std::int64_t s = clock.unix_s();
  // A clock set before 1970 gives a negative count, which the cast alone would turn into a huge
  // time.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// Adds `summary` under `key`, re-reading the file under its lock so that an overlapping
// summary is kept; a file that does not read is moved aside, not overwritten, and one
// whose read failed is left as it is.
Status store_summary(const platform::Clock& clock, const std::filesystem::path& path,
                     const std::string& key, const records::DaySummary& summary) {
  // Held until the function returns, so reading, changing and replacing are one step for other
  // holders of this path's lock. The lock is not recursive: a caller must not hold it already.
  auto lock = lock_file(path);
  auto stored = records::read_data_file<records::Cache>(path);
  stored.value.days[key] = summary;
  const std::int64_t now_ms = clock.unix_ms();
  return records::replace_data_file(path, records::write_pretty(stored.value), stored,
                                    static_cast<std::uint64_t>(now_ms < 0 ? 0 : now_ms));
}

// The number of texts is fixed before the request and serves both the lookup and the stored entry.
// If a dictation is added while the model is answering, the stored count is one too low for the
// next lookup, and the summary is made again instead of passing for complete.
Result<records::DaySummary> summarize(const state::AppState& state, const platform::Clock& clock,
                                      const auth::BackendClient& backend, const std::string& token,
                                      const Period& period) {
  const std::vector<std::string> texts =
      day_entry_texts(history::history_list(*state.history_store), period.range);
  if (texts.empty()) return error(std::string(period.none_text));
  const std::filesystem::path path = summaries_path(state);
  // The count covers every text of the period, including those the cap later keeps out of the
  // request.
  if (auto cached = records::cached_summary_lookup(path, period.key, texts.size())) {
    return *cached;
  }

  // A plain json object writes its members in ascending order of their names.
  const std::string user = summary_user_text(texts, period.cap);
  const nlohmann::json body = {
      {"model", kModel},
      {"max_tokens", period.max_tokens},
      {"temperature", 0.2},
      {"messages", nlohmann::json::array({{{"role", "system"}, {"content", period.prompt}},
                                          {{"role", "user"}, {"content", user}}})},
  };
  auto content = backend.post_for<std::string>({.api = period.api_text,
                                                .path = "/v1/summarize",
                                                .token = token,
                                                .body = auth::json_body(body),
                                                .timeout = period.timeout},
                                               answer_content);
  if (!content.ok()) return error(content.error().text);

  // Stamped once the answer is in, not when the request was sent.
  const records::DaySummary summary{texts.size(), std::move(content).value(), now_unix_s(clock)};
  if (!summary.text.empty()) {
    // A failed write is only logged: the summary is already in hand, and the cost is another
    // request next time.
    if (Status saved = store_summary(clock, path, period.key, summary); !saved.ok()) {
      log::warn(kTarget, period.write_failed, {log::display("e", saved.error_text())});
    }
  }
  return summary;
}

// `range` must be the window of this same `date`, since the one selects the texts and the other
// names the cache entry.
Period day_period(const std::string& date, const SummaryRange& range) {
  return {date,
          range,
          kDayTextCap,
          300,
          kDayPrompt,
          kDayTimeout,
          "no transcripts for that day",
          "summarize API",
          "failed to write summary cache"};
}

// Today's date and the week that ends with it; none when either is outside the calendar.
std::optional<Period> week_period(const platform::Clock& clock) {
  // The clock is read once for both key and window, so they name the same day even when midnight
  // passes in between.
  const auto today = calendar::local_civil_date(clock.unix_ms());
  if (!today) return std::nullopt;
  const auto range = week_range(*today);
  if (!range) return std::nullopt;
  // With today's date in the key, a new day finds no cached week and needs a new summary.
  return Period{"week:" + calendar::format_date(*today),
                *range,
                kWeekTextCap,
                400,
                kWeekPrompt,
                kWeekTimeout,
                "no transcripts for that week",
                "weekly summarize API",
                "failed to write weekly summary cache"};
}

std::optional<records::DaySummary> cached(const state::AppState& state, const Period& period) {
  const std::size_t count =
      day_entry_texts(history::history_list(*state.history_store), period.range).size();
  // A period that has lost all its entries shows nothing, even if a summary is still stored for
  // it.
  if (count == 0) return std::nullopt;
  return records::cached_summary_lookup(summaries_path(state), period.key, count);
}

}  // namespace

Result<records::DaySummary> cmd_summarize_day(const state::AppState& state,
                                              const platform::Clock& clock,
                                              const auth::BackendClient& backend,
                                              const std::string& date) {
  Result<std::string> token = auth::api_access_token(backend.tokens());
  if (!token.ok()) return token.error();
  const auto range = day_range(date);
  if (!range) return error("invalid date");
  return summarize(state, clock, backend, *token, day_period(date, *range));
}

Result<records::DaySummary> cmd_summarize_week(const state::AppState& state,
                                               const platform::Clock& clock,
                                               const auth::BackendClient& backend) {
  Result<std::string> token = auth::api_access_token(backend.tokens());
  if (!token.ok()) return token.error();
  const auto period = week_period(clock);
  if (!period) return error("invalid date");
  return summarize(state, clock, backend, *token, *period);
}

std::optional<records::DaySummary> cmd_get_cached_day_summary(const state::AppState& state,
                                                              const std::string& date) {
  const auto range = day_range(date);
  if (!range) return std::nullopt;
  return cached(state, day_period(date, *range));
}

// Looks only under today's key, so a week summary made yesterday is not found.
std::optional<records::DaySummary> cmd_get_cached_week_summary(const state::AppState& state,
                                                               const platform::Clock& clock) {
  const auto period = week_period(clock);
  if (!period) return std::nullopt;
  return cached(state, *period);
}

}  // namespace quorbel::summarize
