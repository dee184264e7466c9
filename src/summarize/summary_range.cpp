/*
 * Computes the time windows, picks the entries inside them and joins their texts for the model.
 */
#include "summarize/summary_range.h"

#include <limits>

#include "support/text.h"

namespace quorbel::summarize {

std::optional<SummaryRange> day_range(std::string_view date) {
  const auto day = calendar::parse_date(date);
  if (!day) return std::nullopt;
  const auto window = calendar::day_window_ms(*day);
  if (!window) return std::nullopt;
  return SummaryRange{window->first, window->second};
}

std::optional<SummaryRange> week_range(const calendar::CivilDate& today) {
  // Six days back plus today makes seven: for 10 March the window opens on 4 March and closes as
  // 11 March begins. Taking both ends from the calendar, not from multiples of 24 hours, keeps
  // this right across a clock change.
  const calendar::CivilDate first = calendar::add_days(today, -6).value_or(today);
  const auto first_day = calendar::day_window_ms(first);
  const auto last_day = calendar::day_window_ms(today);
  if (!first_day || !last_day) return std::nullopt;
  return SummaryRange{first_day->first, last_day->second};
}

std::vector<std::string> day_entry_texts(const std::vector<records::Entry>& entries,
                                         const SummaryRange& range) {
  constexpr auto kLatest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::vector<std::string> texts;
  for (const records::Entry& entry : entries) {
    // A larger value would turn negative in the signed cast below.
    if (entry.error || entry.timestamp_unix_ms > kLatest) continue;
    const auto t = static_cast<std::int64_t>(entry.timestamp_unix_ms);
    if (t >= range.start_ms && t < range.end_ms) texts.push_back(entry.text);
  }
  return texts;
}

std::string summary_user_text(const std::vector<std::string>& texts, std::size_t cap) {
  std::string text;
  for (const std::string& t : texts) {
    text += t;
    text += "\n\n";
    // With a cap of 10, "abcd" makes 6 bytes and the loop goes on; "efgh" makes 12, which is cut
    // to 10 before the mark is added.
    if (text.size() < cap) continue;
    if (text.size() > cap) {
      text.resize(text::boundary_at_or_before(text, cap));
    }
    text += "[...truncated...]";
    break;
  }
  return text;
}

}  // namespace quorbel::summarize
