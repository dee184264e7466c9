/*
 * Puts the program on the Linux desktop. The factory creates a LinuxPlatform for the program's
 * data folder and wraps it in a backend that owns it, so callers work through the DesktopBackend
 * interface alone. Handing a launch to the running copy goes straight to the platform's function
 * and needs no backend.
 */
#include "app/desktop_backend.h"

#include "framework/app_handle.h"
#include "framework/package_info.h"
#include "framework/quit_flag.h"
#include "platform/linux/gio_single_instance.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/webkit_page_host.h"

namespace quorbel::app {

namespace {

// What the tray's Quit item does, for a desktop without a scripted tray.
void quit(const AppHandle& app) {
  // Must come before the exit request: on_run_event in run.cpp prevents an exit while quit is not
  // requested.
  set_quit_requested();
  app.request_exit(0);
}

class LinuxBackend final : public DesktopBackend {
 public:
  explicit LinuxBackend(std::unique_ptr<platform::linux_desktop::LinuxPlatform> platform)
      : platform_(std::move(platform)) {}

  platform::Platform platform() override { return platform_->platform(); }
  void choose_quit(const AppHandle& app) override { quit(app); }
  std::string page_origin() const override {
    return std::string(platform::linux_desktop::kPageOrigin);
  }

 private:
  std::unique_ptr<platform::linux_desktop::LinuxPlatform> platform_;
};

}  // namespace

Result<bool> hand_to_running_copy(const platform::Launch& launch) {
  return platform::linux_desktop::hand_to_running_copy(launch);
}

Result<std::unique_ptr<DesktopBackend>> make_desktop_backend() {
  auto root = roaming_data_root();
  // With no data root the folder is an empty path, and the platform is still created.
  const std::filesystem::path data_folder =
      root ? *root / program_package_info().identifier : std::filesystem::path();
  auto linux_platform = platform::linux_desktop::LinuxPlatform::create(data_folder);
  if (!linux_platform) return linux_platform.error();
  return std::unique_ptr<DesktopBackend>(new LinuxBackend(std::move(*linux_platform)));
}

}  // namespace quorbel::app
