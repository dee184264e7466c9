// The Windows desktop: Win32, WebView2, the notification area, WASAPI.
#include "app/desktop_backend.h"

#include "framework/quit_flag.h"
#include "platform/windows/mutex_single_instance.h"
#include "platform/windows/webview2_bridge.h"
#include "platform/windows/windows_platform.h"

namespace quorbel::app {

namespace {

namespace win = platform::windows_desktop;

class WindowsBackend final : public DesktopBackend {
 public:
  explicit WindowsBackend(std::unique_ptr<win::WindowsPlatform> platform)
      : platform_(std::move(platform)) {}

  platform::Platform platform() override { return platform_->platform(); }
  void choose_quit(const AppHandle& app) override {
    set_quit_requested();
    app.request_exit(0);
  }
  std::string page_origin() const override { return std::string(win::kPageOrigin); }

 private:
  std::unique_ptr<win::WindowsPlatform> platform_;
};

}  // namespace

Result<bool> hand_to_running_copy(const platform::Launch& launch) {
  win::MutexSingleInstance instance;
  auto claim = instance.claim(launch, [](const platform::Launch&) {});
  if (!claim) return claim.error();
  return *claim == platform::Claim::Secondary;
}

Result<std::unique_ptr<DesktopBackend>> make_desktop_backend() {
  auto windows_platform = win::WindowsPlatform::create();
  if (!windows_platform) return windows_platform.error();
  return std::unique_ptr<DesktopBackend>(new WindowsBackend(std::move(*windows_platform)));
}

}  // namespace quorbel::app
