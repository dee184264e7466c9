/*
 * Turns log events into text lines and delivers them to a sink, the console and a daily file.
 * write() takes a snapshot of the installed Config, checks the filters, scrubs the event, hands it
 * to the sink on the calling thread, then prints one line and queues the same line for the
 * FileWriter thread. start() and stop_writer() change the setup by swapping in another Config
 * under State's mutex. An installed Config is not altered in place, so a thread uses its snapshot
 * with no lock held. Generation numbers tie a Guard to the Config that its start() installed.
 */
#include "support/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "support/channel.h"
#include "support/local_calendar.h"
#include "support/open_file.h"
#include "support/secret_scrubber.h"
#include "support/text.h"
#include "support/thread_name.h"
#include "support/unique_fd.h"

namespace quorbel::log {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  // Reached only by a value outside the enumerators, which a cast can make.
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

// Scrubbed before it is quoted: the quoting would change a secret's bytes.
Field::Field(std::string_view n, std::string_view text)
    : name(n), value(debug_quote(secrets::scrub(text))) {}
Field::Field(std::string_view n, bool b) : name(n), value(b ? "true" : "false") {}
Field::Field(std::string_view n, int v) : name(n), value(std::to_string(v)) {}
Field::Field(std::string_view n, long v) : name(n), value(std::to_string(v)) {}
Field::Field(std::string_view n, long long v) : name(n), value(std::to_string(v)) {}
Field::Field(std::string_view n, unsigned v) : name(n), value(std::to_string(v)) {}
Field::Field(std::string_view n, unsigned long v) : name(n), value(std::to_string(v)) {}
Field::Field(std::string_view n, unsigned long long v) : name(n), value(std::to_string(v)) {}
// fmt gives the shortest text that reads back as the same number: 0.1 stays "0.1", where
// std::to_string would give "0.100000".
Field::Field(std::string_view n, double v) : name(n), value(fmt::format("{}", v)) {}

// ---- filter ----

namespace {

// The numbers match the values of Level, with 0 below all of them, so Filter::enabled can compare
// with a plain `<=` and "off" lets no level through.
std::optional<int> parse_level(std::string_view text) {
  std::string lower(text);
  // Setting bit 0x20 turns an ASCII capital into its small letter, so "WARN" reads as "warn"
  // whatever the C locale is.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c | 0x20); });
  if (lower == "off") return 0;
  if (lower == "error") return 1;
  if (lower == "warn") return 2;
  if (lower == "info") return 3;
  if (lower == "debug") return 4;
  if (lower == "trace") return 5;
  return std::nullopt;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  return std::all_of(t.begin(), t.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.';
  });
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter f;
  bool any = false;
  for (;;) {
    auto comma = text.find(',');
    std::string_view part = text::trim_blanks(text.substr(0, comma));
    // Empty parts are skipped, so "a=info,,b=warn" and a trailing comma still read; a text of
    // nothing but commas and blanks leaves `any` false and is refused below.
    if (!part.empty()) {
      auto eq = part.find('=');
      if (eq == std::string_view::npos) {
        // The level is tried before the target, so a bare word such as "info" sets the fallback
        // and cannot name a target; "info=debug" can. Of several bare levels the last one stays.
        if (auto lvl = parse_level(part)) {
          f.fallback_ = *lvl;
        } else if (valid_target(part)) {
          f.directives_.push_back({std::string(part), 5});
        } else {
          return std::nullopt;
        }
      } else {
        auto target = text::trim_blanks(part.substr(0, eq));
        auto lvl = parse_level(text::trim_blanks(part.substr(eq + 1)));
        if (!valid_target(target) || !lvl) return std::nullopt;
        f.directives_.push_back({std::string(target), *lvl});
      }
      any = true;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (!any) return std::nullopt;
  // Longest first, so the first covering directive is the most specific; among equal
  // targets the later directive wins.
  std::stable_sort(
      f.directives_.begin(), f.directives_.end(),
      [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  // Equal targets need not be neighbours, as others of the same length may stand between them, so
  // each directive is compared with all that follow. "a=info,b=warn,a=debug" sets the first a to 4
  // and erases the last one. `--j` makes the loop look at the element that moved into the erased
  // place.
  for (std::size_t i = 0; i + 1 < f.directives_.size(); ++i) {
    for (std::size_t j = i + 1; j < f.directives_.size(); ++j) {
      if (f.directives_[j].target == f.directives_[i].target) {
        f.directives_[i].max_level = f.directives_[j].max_level;
        f.directives_.erase(f.directives_.begin() + static_cast<std::ptrdiff_t>(j));
        --j;
      }
    }
  }
  return f;
}

// Dereferenced without a check, so kDefaultFilter must stay a text that parse() accepts.
Filter Filter::program_default() { return *parse(kDefaultFilter); }

bool Filter::enabled(Level level, std::string_view target) const {
  int lvl = static_cast<int>(level);
  for (const auto& d : directives_) {
    // substr() stops at the end of a shorter target, which then cannot equal the directive. With
    // "merlisk=debug,warn", Debug for "merlisk::ipc" passes (4 <= 4), while Info for another
    // target meets the fallback and fails (3 <= 2). The return at the first match relies on the
    // longest-first order made by parse().
    if (target.substr(0, d.target.size()) == d.target) return lvl <= d.max_level;
  }
  return lvl <= fallback_;
}

Filter filter_from_env(const char* value) {
  if (value == nullptr) return Filter::program_default();
  auto f = Filter::parse(value);
  return f ? *f : Filter::program_default();
}

// ---- formatting ----

namespace {

// " key=value" for each field of the event, in order.
void append_fields(std::string& line, const Event& e) {
  for (const auto& [k, v] : e.fields) {
    line += ' ';
    line += k;
    line += '=';
    line += v;
  }
}

// Division in C++ rounds toward zero, so a negative remainder takes one more off: -1 gives 0 - 1 =
// -1, while -1000 has no remainder and stays -1. An instant just before the epoch thus keeps its
// own date.
std::int64_t floor_ms(std::int64_t unix_us) {
  return unix_us / 1000 - (unix_us % 1000 < 0 ? 1 : 0);
}

std::int64_t system_now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string format_line(const Event& e, std::int64_t unix_us) {
  std::string line = fmt::format("{} {:>5} {}: {}", calendar::utc_timestamp_micros(unix_us),
                                 level_name(e.level), e.target, e.message);
  append_fields(line, e);
  return line;
}

// ---- sinks ----

namespace {

// The time travels with the text, so the writer picks the file by when the event happened, not by
// when it gets to the line.
struct Line {
  std::int64_t unix_us;
  std::string text;  // with its line end
};

// The daily file's writer thread: opens "<prefix>.<UTC date>" for the date of each line
// and starts the next file when the date changes.
class FileWriter {
 public:
  FileWriter(std::filesystem::path dir, std::string prefix)
      : dir_(std::move(dir)), prefix_(std::move(prefix)), lines_(make_channel<Line>()) {
    // Started in the constructor's body, once every member is initialised, because loop() uses
    // them at once.
    thread_ = std::thread([this] {
      name_this_thread("log writer");
      loop();
    });
  }
  ~FileWriter() { stop(); }

  void push(Line line) { lines_->send(std::move(line)); }

  // Closing the channel is what lets loop() end, so it must come before the join. The joinable()
  // test lets the destructor call this again after an explicit stop.
  void stop() {
    lines_->close();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void loop() {
    while (auto line = lines_->recv()) {
      std::string date = calendar::utc_date(floor_ms(line->unix_us));
      if (date != date_) {
        // Recorded before the open, so a failed open is not tried again for each line: the lines
        // are dropped until the date changes. A line dated earlier than the one before it reopens
        // the earlier file, and appending keeps what that file holds.
        date_ = date;
        auto path = dir_ / (prefix_ + "." + date);
        // A FIFO under the log's name is not waited on (the program needs no log).
        fd_ = open_for_append(path);
      }
      // A line normally goes out in one write(), which O_APPEND keeps whole beside other
      // processes' lines. A log that cannot be written has nobody to tell.
      if (fd_.valid()) (void)write_all(fd_.get(), line->text);
    }
    fd_.reset();
  }

  std::filesystem::path dir_;
  std::string prefix_;
  ChannelPtr<Line> lines_;
  std::string date_;  // writer thread only
  UniqueFd fd_;       // writer thread only
  std::thread thread_;
};

// The defaults serve until start() runs: events go to standard output under the default filter,
// with no file and no sink.
struct Config {
  Filter filter = Filter::program_default();
  int console_fd = 1;
  std::function<std::int64_t()> now_us;
  std::optional<Sink> sink;
  // Shared, because a write() still holding an older snapshot may use the writer after another
  // Config has been installed.
  std::shared_ptr<FileWriter> writer;
  std::uint64_t generation = 0;
};

// The logger's state lives for the whole process and is never destroyed, so threads
// that log while the process exits never meet a destroyed mutex.
struct State {
  std::mutex mu;
  std::shared_ptr<const Config> config = std::make_shared<Config>();  // guarded by mu
  std::uint64_t generations = 0;                                      // guarded by mu
};

State& state() {
  static State* s = new State;
  return *s;
}

// The lock covers only the copy of the pointer; the snapshot keeps its Config alive for as long as
// the caller holds it.
std::shared_ptr<const Config> current() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  return s.config;
}

// Takes the writer out of the installed configuration (when `generation` is 0 or is the
// installed one) and joins it.
void stop_writer(std::uint64_t generation) {
  std::shared_ptr<FileWriter> writer;
  {
    auto& s = state();
    std::lock_guard lock(s.mu);
    // With a second start() installed (generation 2), a guard of the first (1) returns here and
    // leaves the new writer running.
    if (generation != 0 && s.config->generation != generation) return;
    if (!s.config->writer) return;
    // Changed in a copy, since other threads may be reading the installed Config. The copy keeps
    // its generation, filter, console and sink.
    auto next = std::make_shared<Config>(*s.config);
    writer = std::move(next->writer);
    s.config = std::move(next);
  }
  // Joined after the lock is released: the writer may have a long queue to write, and every
  // write() needs that mutex to get its snapshot.
  writer->stop();
}

}  // namespace

Guard start(Options options) {
  auto cfg = std::make_shared<Config>();
  cfg->filter = std::move(options.filter);
  cfg->console_fd = options.console_fd;
  cfg->now_us = std::move(options.now_us);
  cfg->sink = std::move(options.sink);
  if (options.dir) cfg->writer = std::make_shared<FileWriter>(*options.dir, options.file_prefix);
  std::shared_ptr<const Config> old;
  Guard guard;
  {
    auto& s = state();
    std::lock_guard lock(s.mu);
    // Incremented first, so the first start() gets 1 and 0 stays free to mean "no writer held" in
    // a Guard and "whichever is installed" in stop_writer().
    cfg->generation = ++s.generations;
    guard.generation_ = cfg->generation;
    old = std::exchange(s.config, std::move(cfg));
  }
  // Stopped after the swap, so new snapshots already lead to the new writer while the old one
  // finishes its queue, and outside the lock for the same reason as in stop_writer().
  if (old && old->writer) old->writer->stop();
  return guard;
}

void Guard::stop() {
  // An empty, moved-from or already stopped guard must return here: passing its 0 on to
  // stop_writer() would stop the installed writer, whoever started it.
  if (generation_ == 0) return;
  stop_writer(generation_);
  generation_ = 0;
}

void shutdown() { stop_writer(0); }

// Asks the console and file filter only; an event refused here may still pass the sink's own
// filter in write().
bool enabled(Level level, std::string_view target) {
  return current()->filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  // One snapshot serves the whole call, so a start() on another thread cannot mix two setups
  // within one event.
  auto cfg = current();
  bool pass = cfg->filter.enabled(level, target);
  bool to_sink = cfg->sink && cfg->sink->receive && cfg->sink->filter.enabled(level, target);
  if (!pass && !to_sink) return;

  // Every message and field goes through the scrubber here, so no caller can forget it.
  Event e{level, std::string(target), secrets::scrub(message), {}};
  e.fields.reserve(fields.size());
  for (const auto& f : fields) e.fields.emplace_back(f.name, secrets::scrub(f.value));
  if (to_sink) cfg->sink->receive(e);
  if (!pass) return;

  // Read once, so the printed time stamp and the date of the file come from the same instant.
  std::int64_t now = cfg->now_us ? cfg->now_us() : system_now_us();
  std::string line = format_line(e, now);
  line += '\n';
  if (cfg->console_fd >= 0) (void)write_all(cfg->console_fd, line);
  // Moves the text away, so this has to follow the console's write.
  if (cfg->writer) cfg->writer->push(Line{now, std::move(line)});
}

}  // namespace quorbel::log
