// Opens an address with the system's default handler. The address is passed as one
// argument to the handler, never through a shell.
//
// Threads: may be called from any thread.
#pragma once

#include <string_view>

#include "support/result.h"

namespace quorbel::platform {

class Browser {
 public:
  virtual ~Browser() = default;

  virtual Status open_url(std::string_view url) = 0;
};

}  // namespace quorbel::platform
