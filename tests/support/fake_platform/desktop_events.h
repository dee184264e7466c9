// Events sent through the fake desktop, as the program's reach every page: a PageEvents
// for a feature under test whose broadcasts the test reads from the fake.
#pragma once

#include <string>
#include <string_view>

#include "fake_platform/fake_desktop.h"
#include "framework/page_events.h"

namespace quorbel::test {

inline PageEvents desktop_events(platform::FakeDesktop& desktop) {
  return PageEvents([&desktop](std::string_view event, std::string payload_json) {
    return desktop.broadcast(event, payload_json);
  });
}

}  // namespace quorbel::test
