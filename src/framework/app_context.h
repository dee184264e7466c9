// What the framework is given about the application when it is built: its identity and
// the labels of the windows its pages live in. No window is created at start.
//
// Threads: a plain value.
#pragma once

#include <string>
#include <vector>

#include "framework/package_info.h"

namespace quorbel {

struct AppContext {
  PackageInfo package;
  std::vector<std::string> window_labels;

  bool operator==(const AppContext&) const = default;
};

}  // namespace quorbel
