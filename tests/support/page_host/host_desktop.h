// The page host's desktop: the fake desktop, with the two things a web view adds. Events
// the back end broadcasts reach the pages' listeners through the event bus, and each
// window has an outer position in physical pixels that its page can read and set.
//
// Threads: as FakeDesktop; positions have their own lock.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_dialogs.h"
#include "web/event_bus.h"
#include "web/page_services.h"

namespace quorbel::page_host {

class HostDesktop final : public platform::Desktop, public web::PageServices {
 public:
  HostDesktop(platform::FakeDesktop& desktop, platform::FakeDialogs& dialogs, web::EventBus& events);

  // -- Desktop --
  Status post(std::function<void()> task) override { return desktop_.post(std::move(task)); }
  int run(platform::RunEventHandler on_event) override { return desktop_.run(std::move(on_event)); }
  void request_exit(int code) override { desktop_.request_exit(code); }
  void restart() override { desktop_.restart(); }
  Status build_window(const platform::WindowSpec& window) override;
  bool window_exists(std::string_view label) const override { return desktop_.window_exists(label); }
  Status focus_window(std::string_view label) override { return desktop_.focus_window(label); }
  Status close_window(std::string_view label) override;
  Result<std::optional<platform::Monitor>> primary_monitor() const override { return desktop_.primary_monitor(); }
  Status set_tray(platform::Tray tray) override { return desktop_.set_tray(std::move(tray)); }
  Status broadcast(std::string_view event, std::string_view payload_json) override;

  // -- PageServices --
  Result<web::PhysicalPosition> outer_position(const std::string& label) override;
  Status set_position(const std::string& label, web::PhysicalPosition position) override;
  Result<double> scale_factor(const std::string& label) override;
  Result<std::optional<std::vector<std::string>>> open_file(const platform::OpenFileOptions& options) override;
  Result<std::string> message(const platform::MessageOptions& options) override;
  void exit(int code) override { desktop_.request_exit(code); }

  // Places a window (the harness does, for a page it opens itself).
  void place(const std::string& label, web::PhysicalPosition position);
  std::map<std::string, web::PhysicalPosition> positions() const;

 private:
  double scale() const;

  platform::FakeDesktop& desktop_;
  platform::FakeDialogs& dialogs_;
  web::EventBus& events_;
  mutable std::mutex mu_;
  std::map<std::string, web::PhysicalPosition> positions_;  // guarded by mu_
};

}  // namespace quorbel::page_host
