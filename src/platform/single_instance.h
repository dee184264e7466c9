// Makes sure one copy of the program runs per user: the first copy claims the instance;
// a later copy hands its command line and working folder to the first and ends.
//
// Threads: claim() is called once, on the main thread, before the event loop runs. The
// second-launch callback runs on the main thread of the first copy.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/result.h"

namespace quorbel::platform {

struct Launch {
  std::vector<std::string> argv;
  std::string cwd;

  bool operator==(const Launch&) const = default;
};

enum class Claim : std::uint8_t { Primary, Secondary };

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;

  // Primary: this process holds the instance and `on_second_launch` will receive later
  // launches. Secondary: `self` was passed to the running copy; this process should end.
  virtual Result<Claim> claim(const Launch& self,
                              std::function<void(const Launch&)> on_second_launch) = 0;
};

}  // namespace quorbel::platform
