// The deadlines of the tests' waits. A test waits for what the program does, never for a
// time; how long it waits before it gives up is a base that suits a quiet machine times
// the time scale, QUORBEL_TEST_TIME_SCALE (read here and nowhere else in C++), whose
// default leaves room for a 2-core machine under load. A deadline only ends a wait that
// failed, so a large scale makes no passing test slower.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace quorbel::test {

inline constexpr double kDefaultTimeScale = 4;

// The scale from the environment: a positive number, else the default.
inline double time_scale() {
  static const double scale = [] {
    const char* text = std::getenv("QUORBEL_TEST_TIME_SCALE");
    if (text == nullptr || *text == '\0') return kDefaultTimeScale;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return *end == '\0' && value > 0 ? value : kDefaultTimeScale;
  }();
  return scale;
}

// `base` times the scale: the limit of a wait for a condition.
template <class Rep, class Period>
std::chrono::milliseconds deadline(std::chrono::duration<Rep, Period> base) {
  const double ms = std::chrono::duration<double, std::milli>(base).count() * time_scale();
  return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

}  // namespace quorbel::test
