#include "app/desktop_backend.h"

#include "framework/quit_flag.h"
#include "platform/fake/fake_platform.h"

namespace quorbel::app {

namespace {

class FakeBackend final : public DesktopBackend {
 public:
  platform::Platform platform() override { return fake_.platform(/*system_clock=*/true); }

  void choose_quit(const AppHandle& app) override {
    if (fake_.desktop.choose_tray_item("quit")) return;
    // No tray yet: do what its Quit item does.
    set_quit_requested();
    app.request_exit(0);
  }

 private:
  platform::FakePlatform fake_;
};

}  // namespace

std::unique_ptr<DesktopBackend> make_desktop_backend() { return std::make_unique<FakeBackend>(); }

}  // namespace quorbel::app
