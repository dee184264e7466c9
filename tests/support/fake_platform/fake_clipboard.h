// Records what was put on the clipboard.
//
// Threads: everything is thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace quorbel::platform {

class FakeClipboard final : public Clipboard {
 public:
  Status set_text(std::string_view text) override;

  // -- control face --
  std::vector<std::string> texts() const;  // every text set, in order
  void fail_sets(std::optional<std::string> e);

 private:
  mutable std::mutex mu_;
  std::vector<std::string> texts_;   // guarded by mu_
  std::optional<std::string> fail_;  // guarded by mu_
};

}  // namespace quorbel::platform
