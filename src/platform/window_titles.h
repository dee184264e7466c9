// The titles of the visible top-level windows of the desktop, topmost first.
//
// Threads: may be called from any thread.
#pragma once

#include <string>
#include <vector>

#include "support/result.h"

namespace quorbel::platform {

class WindowTitles {
 public:
  virtual ~WindowTitles() = default;

  // UTF-8 titles in z-order; windows without a title are left out.
  virtual Result<std::vector<std::string>> visible_titles() = 0;
};

}  // namespace quorbel::platform
