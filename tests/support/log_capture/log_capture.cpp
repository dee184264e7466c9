#include "log_capture/log_capture.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

namespace quorbel::test {

namespace {

// Lives for the whole process, as the log's own state does: threads still logging while
// the process exits find it intact.
struct Captures {
  std::mutex mu;
  std::vector<LogCapture*> open;  // guarded by mu
  bool installed = false;         // guarded by mu
};

Captures& captures() {
  static Captures* c = new Captures;
  return *c;
}

}  // namespace

void LogCapture::receive(const log::Event& event) {
  auto& c = captures();
  std::lock_guard lock(c.mu);
  for (LogCapture* capture : c.open) capture->events_.push_back(event);
}

log::Guard start_log(log::Options options) {
  options.sink = log::Sink{*log::Filter::parse("trace"), &LogCapture::receive};
  {
    auto& c = captures();
    std::lock_guard lock(c.mu);
    c.installed = true;
  }
  return log::start(std::move(options));
}

LogCapture::LogCapture() {
  bool install = false;
  {
    auto& c = captures();
    std::lock_guard lock(c.mu);
    install = !c.installed;
    c.installed = true;
    c.open.push_back(this);
  }
  // The log's defaults are what it runs with before anything started it; a guard without
  // a file has nothing to stop.
  if (install) (void)start_log(log::Options{});
}

LogCapture::~LogCapture() {
  auto& c = captures();
  std::lock_guard lock(c.mu);
  c.open.erase(std::remove(c.open.begin(), c.open.end(), this), c.open.end());
}

std::vector<log::Event> LogCapture::events() const {
  auto& c = captures();
  std::lock_guard lock(c.mu);
  return events_;
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  for (const log::Event& e : events()) {
    std::string line = fmt::format("{} {}: {}", log::level_name(e.level), e.target, e.message);
    for (const auto& [name, value] : e.fields) line += fmt::format(" {}={}", name, value);
    out.push_back(std::move(line));
  }
  return out;
}

bool LogCapture::contains(std::string_view needle) const {
  const std::vector<std::string> all = lines();
  return std::any_of(all.begin(), all.end(), [needle](const std::string& line) {
    return line.find(needle) != std::string::npos;
  });
}

}  // namespace quorbel::test
