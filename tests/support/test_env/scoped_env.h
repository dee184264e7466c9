// Environment variables and the time zone changed for one test and put back afterwards.
#pragma once

#include <time.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "test_env_os.h"

namespace quorbel::test {

// Sets an environment variable (or clears it, for a null value) for one scope and puts the
// old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    os::set_env(name, value);
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() { os::set_env(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Sets or clears several environment variables for one scope and puts them all back; a
// variable set twice keeps the value it had before the first time.
class EnvScope {
 public:
  EnvScope() = default;
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    os::set_env(name, value);
  }
  ~EnvScope() {
    for (const auto& [k, v] : saved_) os::set_env(k.c_str(), v ? v->c_str() : nullptr);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Pins the process's time zone (a TZ rule such as "UTC0") for one scope and restores the
// previous one.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) : env_(std::in_place, "TZ", tz) { ::tzset(); }
  ~ScopedTimeZone() {
    env_.reset();
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<ScopedEnv> env_;
};

}  // namespace quorbel::test
