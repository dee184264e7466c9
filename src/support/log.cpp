#include "support/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

namespace quorbel::log {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

Field::Field(std::string_view n, std::string_view text) : name(n), value(debug_quote(text)) {}
Field::Field(std::string_view n, bool b) : name(n), value(b ? "true" : "false") {}
Field::Field(std::string_view n, int v) : name(n), value(std::to_string(v)) {}
Field::Field(std::string_view n, long v) : name(n), value(std::to_string(v)) {}
Field::Field(std::string_view n, long long v) : name(n), value(std::to_string(v)) {}
Field::Field(std::string_view n, unsigned v) : name(n), value(std::to_string(v)) {}
Field::Field(std::string_view n, unsigned long v) : name(n), value(std::to_string(v)) {}
Field::Field(std::string_view n, unsigned long long v) : name(n), value(std::to_string(v)) {}
Field::Field(std::string_view n, double v) : name(n), value(fmt::format("{}", v)) {}

namespace {

std::string format_line(const Event& e) {
  std::string line = fmt::format("{} {}: {}", level_name(e.level), e.target, e.message);
  for (const auto& [k, v] : e.fields) line += fmt::format(" {}={}", k, v);
  return line;
}

struct Captures {
  std::mutex mu;
  std::vector<Capture*> list;  // guarded by mu
};

Captures& captures() {
  static Captures c;
  return c;
}

}  // namespace

struct Capture::Impl {
  mutable std::mutex mu;
  std::vector<Event> events;  // guarded by mu
};

Capture::Capture() : impl_(new Impl) {
  auto& c = captures();
  std::lock_guard lock(c.mu);
  c.list.push_back(this);
}

Capture::~Capture() {
  {
    auto& c = captures();
    std::lock_guard lock(c.mu);
    c.list.erase(std::remove(c.list.begin(), c.list.end(), this), c.list.end());
  }
  delete impl_;
}

std::vector<Event> Capture::events() const {
  std::lock_guard lock(impl_->mu);
  return impl_->events;
}

std::vector<std::string> Capture::lines() const {
  std::vector<std::string> out;
  for (const auto& e : events()) out.push_back(format_line(e));
  return out;
}

bool Capture::contains(std::string_view needle) const {
  for (const auto& l : lines()) {
    if (l.find(needle) != std::string::npos) return true;
  }
  return false;
}

bool enabled(Level level, std::string_view target) {
  (void)target;
  return level <= Level::Info;
}

void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  Event e{level, std::string(target), std::string(message), {}};
  for (const auto& f : fields) e.fields.emplace_back(f.name, f.value);
  {
    auto& c = captures();
    std::lock_guard lock(c.mu);
    for (Capture* cap : c.list) {
      std::lock_guard l2(cap->impl_->mu);
      cap->impl_->events.push_back(e);
    }
  }
  if (enabled(level, target)) fmt::print("{}\n", format_line(e));
}

}  // namespace quorbel::log
