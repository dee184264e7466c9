// The native end of a page's Channel: a stream of messages to one callback of one page,
// numbered so the page hands them over in the order sent.
//
// Threads: send() and close() may be called from any thread; numbering is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "web/page_sink.h"

namespace quorbel::web {

class PageChannel {
 public:
  PageChannel(PageSink sink, std::string label, std::uint64_t callback);

  // The channel of an argument written "__CHANNEL__:{callback}", none otherwise.
  static std::optional<PageChannel> from_argument(PageSink sink, std::string label,
                                                  std::string_view argument);

  // One JSON message.
  void send(std::string_view message_json);
  // The last message: the page forgets the channel.
  void close();

 private:
  PageSink sink_;
  std::string label_;
  std::uint64_t callback_;
  std::shared_ptr<std::atomic<std::uint64_t>> next_;
};

}  // namespace quorbel::web
