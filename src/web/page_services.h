// The framework services the pages reach through plugin commands, cut at what they
// use: their own window's position and scale, the file and message dialogs, restart
// and exit. The host of the pages implements it (desktop layer, or the test host).
//
// Threads: called from the thread that routes the page's call. Dialog calls block
// until answered; a host must not run them on its main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "support/result.h"

namespace quorbel::web {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const PhysicalPosition&) const = default;
};

class PageServices {
 public:
  virtual ~PageServices() = default;

  virtual Result<PhysicalPosition> outer_position(const std::string& label) = 0;
  virtual Status set_position(const std::string& label, PhysicalPosition position) = 0;
  virtual Result<double> scale_factor(const std::string& label) = 0;

  virtual Result<std::optional<std::vector<std::string>>> open_file(const platform::OpenFileOptions& options) = 0;
  virtual Result<std::string> message(const platform::MessageOptions& options) = 0;

  virtual void restart() = 0;
  virtual void exit(int code) = 0;
};

}  // namespace quorbel::web
