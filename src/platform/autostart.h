// Starting the program when the current user logs on.
//
// Threads: every call may be made from any thread.
#pragma once

#include "support/result.h"

namespace quorbel::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;

  virtual Result<bool> is_enabled() = 0;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
};

}  // namespace quorbel::platform
