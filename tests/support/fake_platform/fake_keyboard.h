// Records every batch of key events and rebuilds the text they typed.
//
// Threads: everything is thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace quorbel::platform {

class FakeKeyboard final : public Keyboard {
 public:
  Status send(const std::vector<KeyEvent>& batch) override;

  // -- control face --
  std::vector<std::vector<KeyEvent>> batches() const;
  // The UTF-8 text of every key-down so far: units decoded from UTF-16, Enter as "\n",
  // Tab as "\t".
  std::string typed_text() const;
  void fail_sends(std::optional<std::string> e);

 private:
  mutable std::mutex mu_;
  std::vector<std::vector<KeyEvent>> batches_;  // guarded by mu_
  std::optional<std::string> fail_;             // guarded by mu_
};

}  // namespace quorbel::platform
