// The program's desktop layer made of the in-process fakes on the system clock: what the
// test programs hand to app::run to run the whole program without a desktop.
//
// Threads: as app::DesktopBackend; the fakes themselves are thread-safe.
#pragma once

#include <memory>
#include <string>

#include "app/desktop_backend.h"
#include "fake_platform/fake_platform.h"
#include "support/result.h"

namespace quorbel::test {

class FakeDesktopBackend final : public app::DesktopBackend {
 public:
  platform::Platform platform() override;
  // The tray's Quit item; before the tray exists, what that item does.
  void choose_quit(const AppHandle& app) override;
  std::string page_origin() const override;

 private:
  platform::FakePlatform fake_;
};

// For app::run's `make_desktop`.
Result<std::unique_ptr<app::DesktopBackend>> make_fake_desktop_backend();

}  // namespace quorbel::test
