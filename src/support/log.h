// Structured logging: every event has a level, a target ("merlisk::ipc"), a fixed
// message and named fields. Events are filtered by target prefix, written to standard
// output directly, to the daily log file through one background writer, and to a sink
// when start() was given one.
// Thread-safe: every function here may be called from any thread.
//
// Never pass a token, password, code, verifier or request body as a field or inside
// a message. What a peer sends back may still hold one: every message and field is run
// through the secret scrubber (support/secret_scrubber.h) before any sink sees it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::log {

enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

// One named field. Text given as std::string_view/const char* is written in its debug
// form (double-quoted, escaped); numbers and booleans plainly; `display` writes text
// unquoted.
struct Field {
  std::string name;
  std::string value;

  Field(std::string_view n, std::string_view text);
  Field(std::string_view n, const char* text) : Field(n, std::string_view(text)) {}
  Field(std::string_view n, const std::string& text) : Field(n, std::string_view(text)) {}
  Field(std::string_view n, bool b);
  Field(std::string_view n, int v);
  Field(std::string_view n, long v);
  Field(std::string_view n, long long v);
  Field(std::string_view n, unsigned v);
  Field(std::string_view n, unsigned long v);
  Field(std::string_view n, unsigned long long v);
  Field(std::string_view n, double v);

  struct Raw {};
  Field(Raw, std::string_view n, std::string v) : name(n), value(std::move(v)) {}
};

// A field whose text is written as it is, without quotes.
inline Field display(std::string_view name, std::string value) {
  return Field(Field::Raw{}, name, std::move(value));
}

// The debug form of a text: double-quoted with backslash escapes.
std::string debug_quote(std::string_view text);

// One event as the sinks receive it.
struct Event {
  Level level;
  std::string target;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;
};

// Which events are written: comma-separated directives "target=level", "level" (for
// targets no other directive names) or "target" (everything of it). A target directive
// covers every target that begins with its text; the longest one that covers an event's
// target decides. Levels: off, error, warn, info, debug, trace, in any case.
class Filter {
 public:
  // None when the text is empty or any directive does not read.
  static std::optional<Filter> parse(std::string_view text);
  // "merlisk=debug,warn".
  static Filter program_default();

  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;
    int max_level;  // 0 = off
  };
  std::vector<Directive> directives_;  // longest target first
  int fallback_ = 0;                   // for targets no directive covers
};

inline constexpr std::string_view kDefaultFilter = "merlisk=debug,warn";
inline constexpr const char* kFilterEnv = "MERLISK_LOG";

// The filter of this variable's value (null: unset); the program default when the value
// is missing or does not read.
Filter filter_from_env(const char* value);

// A further layer beside the console and the file: each event its own filter passes,
// whatever the console's filter says, handed over whole on the thread that logs it and
// before the console and the file get it. `receive` must be thread-safe.
struct Sink {
  Filter filter;
  std::function<void(const Event&)> receive;
};

// Where and how events are written once start() has run.
struct Options {
  Filter filter = Filter::program_default();
  // The console layer: each line is written straight to this descriptor; -1 for none.
  int console_fd = 1;
  // The folder of the daily files "<file_prefix>.<UTC date>"; none for no file.
  std::optional<std::filesystem::path> dir;
  std::string file_prefix = "merlisk.log";
  // The time of an event in Unix microseconds; the system clock when empty.
  std::function<std::int64_t()> now_us;
  // None for no further layer.
  std::optional<Sink> sink;
};

// Holds the background file writer. Destroying or stopping it writes every queued line,
// joins the writer and leaves the console alone running.
class [[nodiscard]] Guard {
 public:
  Guard() = default;
  Guard(Guard&& other) noexcept : generation_(other.generation_) { other.generation_ = 0; }
  Guard& operator=(Guard&&) = delete;
  ~Guard() { stop(); }
  // Stops the writer of the start() that made this guard; a later start() is left alone.
  void stop();

 private:
  friend Guard start(Options options);
  std::uint64_t generation_ = 0;
};

// Installs the filter, the console and the daily file, replacing an earlier start. A file
// that cannot be opened is skipped (the program needs no log to work).
Guard start(Options options);

// Writes every queued line to the file and joins the writer now (before the process
// image is replaced); later events reach only the console. Safe to call repeatedly.
void shutdown();

// One line as the console and the file get it, without the line end:
// "2026-12-16T09:10:10.123456Z  INFO merlisk: Merlisk starting version="0.1.93"".
// The time stamp is calendar::utc_timestamp_micros, the daily file's date calendar::utc_date.
std::string format_line(const Event& event, std::int64_t unix_us);

// True when an event of this level and target passes the installed filter.
bool enabled(Level level, std::string_view target);

void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

inline void error(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  write(Level::Error, t, m, f);
}
inline void warn(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  write(Level::Warn, t, m, f);
}
inline void info(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  write(Level::Info, t, m, f);
}
inline void debug(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  write(Level::Debug, t, m, f);
}
inline void trace(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  write(Level::Trace, t, m, f);
}

}  // namespace quorbel::log
