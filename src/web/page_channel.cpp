/*
 * Sends numbered JSON messages to one page callback through the sink. Messages and the closing
 * mark draw from one counter, which copies of a channel share through a pointer, so their numbers
 * never collide.
 */
#include "web/page_channel.h"

#include <charconv>

namespace quorbel::web {

PageChannel::PageChannel(PageSink sink, std::string label, std::uint64_t callback)
    : sink_(std::move(sink)),
      label_(std::move(label)),
      callback_(callback),
      next_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

std::optional<PageChannel> PageChannel::from_argument(PageSink sink, std::string label,
                                                      std::string_view argument) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  // substr() clips, so a shorter argument is merely unequal.
  if (argument.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  argument.remove_prefix(kPrefix.size());
  std::uint64_t id = 0;
  // The whole rest must be a number that fits: "12x", "-1", an empty rest and an overflowing value
  // give no channel.
  auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), id);
  if (ec != std::errc() || end != argument.data() + argument.size() || argument.empty())
    return std::nullopt;
  return PageChannel(std::move(sink), std::move(label), id);
}

// The message is pasted in unchecked, so it must be valid JSON.
void PageChannel::send(std::string_view message_json) {
  const std::uint64_t index = next_->fetch_add(1);
  sink_(label_, callback_,
        "{\"index\":" + std::to_string(index) + ",\"message\":" + std::string(message_json) + "}");
}

// The end mark takes the next number: after messages 0 and 1 it carries 2.
void PageChannel::close() {
  const std::uint64_t index = next_->fetch_add(1);
  sink_(label_, callback_, "{\"index\":" + std::to_string(index) + ",\"end\":true}");
}

}  // namespace quorbel::web
