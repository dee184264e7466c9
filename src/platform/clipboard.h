// The system clipboard, written as Unicode text.
//
// Threads: set_text() may be called from any thread.
#pragma once

#include <string_view>

#include "support/result.h"

namespace quorbel::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // Replaces the clipboard's content with UTF-8 `text`; the error is the system's text.
  virtual Status set_text(std::string_view text) = 0;
};

}  // namespace quorbel::platform
