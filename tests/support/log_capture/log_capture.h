// What the code under test logged. A LogCapture collects every event written while it
// lives, at every level whatever the log's filter says; captures may nest and may be used
// from any thread. They all read one sink of the log (log::Options::sink), which the first
// capture installs with the log's default options. A test that starts the log with
// options of its own starts it through start_log, which keeps that sink: log::start alone
// would leave every capture, and the run's log record, without events.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/log.h"

namespace quorbel::test {

// log::start with the captures' sink added to `options`.
log::Guard start_log(log::Options options);

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<log::Event> events() const;
  // Every captured event formatted as one line without time stamp:
  // "LEVEL target: message field=value ...".
  std::vector<std::string> lines() const;
  // True when some captured line contains `needle`.
  bool contains(std::string_view needle) const;

 private:
  friend log::Guard start_log(log::Options options);
  // The sink: hands the event to every open capture.
  static void receive(const log::Event& event);

  std::vector<log::Event> events_;  // guarded by the mutex of the open captures
};

}  // namespace quorbel::test
