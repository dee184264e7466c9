/*
 * Backs the program's desktop interface with one owned FakePlatform, so Quit is chosen on the same
 * fakes that platform() draws on.
 */
#include "program_on_fakes/fake_desktop_backend.h"

#include "web/manifest.h"
#include "windows/windows.h"

namespace quorbel::test {

platform::Platform FakeDesktopBackend::platform() { return fake_.platform(/*system_clock=*/true); }

void FakeDesktopBackend::choose_quit(const AppHandle& app) {
  if (fake_.desktop.choose_tray_item("quit")) return;
  // Reached when the fake desktop did not take the choice: the menu handler is called directly.
  windows::on_tray_menu_event(app, "quit");
}

std::string FakeDesktopBackend::page_origin() const { return std::string(web::kAppOrigin); }

Result<std::unique_ptr<app::DesktopBackend>> make_fake_desktop_backend() {
  return std::unique_ptr<app::DesktopBackend>(new FakeDesktopBackend());
}

}  // namespace quorbel::test
