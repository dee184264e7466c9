// What the set-up's tests read of the fake desktop.
#pragma once

#include <string>
#include <vector>

#include "fake_platform/fake_platform.h"

namespace quorbel::shell_testing {

// The windows built to be seen; the indicator is built hidden, for later.
inline std::vector<platform::WindowOptions> shown_builds(const platform::FakeDesktop& desktop) {
  std::vector<platform::WindowOptions> shown;
  for (const auto& w : desktop.built_windows()) {
    if (w.visible) shown.push_back(w);
  }
  return shown;
}

}  // namespace quorbel::shell_testing
