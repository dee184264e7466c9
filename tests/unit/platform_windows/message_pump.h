// Waits of the tests whose thread owns windows: the thread handles its messages (input,
// sent messages, the tray's callbacks) while it waits for a condition.
#pragma once

#include <windows.h>

#include <string_view>

#include "test_env/wait_until.h"

namespace quorbel::test {

inline void pump_messages() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

template <class F>
::testing::AssertionResult pump_until(F&& done, std::string_view what) {
  return wait_until(
      [&] {
        pump_messages();
        return done();
      },
      what);
}

}  // namespace quorbel::test
