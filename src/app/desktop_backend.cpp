#include "app/desktop_backend.h"

#include <cstdlib>
#include <string_view>

#include "framework/app_handle.h"
#include "framework/package_info.h"
#include "framework/quit_flag.h"
#include "platform/fake/fake_platform.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/webkit_page_host.h"
#include "web/manifest.h"

namespace quorbel::app {

namespace {

// What the tray's Quit item does, for a desktop without a scripted tray.
void quit(const AppHandle& app) {
  set_quit_requested();
  app.request_exit(0);
}

class FakeBackend final : public DesktopBackend {
 public:
  platform::Platform platform() override { return fake_.platform(/*system_clock=*/true); }

  void choose_quit(const AppHandle& app) override {
    if (fake_.desktop.choose_tray_item("quit")) return;
    // No tray yet: do what its Quit item does.
    quit(app);
  }

  std::string page_origin() const override { return std::string(web::kAppOrigin); }

 private:
  platform::FakePlatform fake_;
};

class LinuxBackend final : public DesktopBackend {
 public:
  explicit LinuxBackend(std::unique_ptr<platform::linux_desktop::LinuxPlatform> platform)
      : platform_(std::move(platform)) {}

  platform::Platform platform() override { return platform_->platform(); }
  void choose_quit(const AppHandle& app) override { quit(app); }
  std::string page_origin() const override { return std::string(platform::linux_desktop::kPageOrigin); }

 private:
  std::unique_ptr<platform::linux_desktop::LinuxPlatform> platform_;
};

}  // namespace

Result<std::unique_ptr<DesktopBackend>> make_desktop_backend() {
  const char* choice = std::getenv(kDesktopEnv);
  if (choice && std::string_view(choice) == "fake") return std::unique_ptr<DesktopBackend>(new FakeBackend());
  auto root = roaming_data_root();
  const std::filesystem::path data_folder = root ? *root / program_package_info().identifier : std::filesystem::path();
  auto linux_platform = platform::linux_desktop::LinuxPlatform::create(data_folder);
  if (!linux_platform) return linux_platform.error();
  return std::unique_ptr<DesktopBackend>(new LinuxBackend(std::move(*linux_platform)));
}

}  // namespace quorbel::app
