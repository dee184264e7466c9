// A desktop that hands every call to another one: tests derive from it to watch a few
// calls of a fake desktop and leave the rest as they are.
//
// Threads: as the desktop it forwards to.
#pragma once

#include "platform/desktop.h"

namespace quorbel::platform {

// Keeps no state beyond the reference, so results come straight from the inner desktop. A derived
// override sees the calls made through this object; calls the inner desktop makes on itself bypass
// it. To watch a call and keep its effect, the override passes it on to the ForwardingDesktop
// method.
class ForwardingDesktop : public Desktop {
 public:
  // `inner` is not owned and must outlive this object.
  explicit ForwardingDesktop(Desktop& inner) : inner_(inner) {}

  // The task is moved along, so a derived override that wants to observe it has to wrap it before
  // forwarding.
  Status post(std::function<void()> task) override { return inner_.post(std::move(task)); }
  int run(RunEventHandler on_event) override { return inner_.run(std::move(on_event)); }
  void request_exit(int code) override { inner_.request_exit(code); }
  void restart() override { inner_.restart(); }
  void set_web_view_host(WebViewHost* host) override { inner_.set_web_view_host(host); }
  Status build_window(const WindowOptions& window) override { return inner_.build_window(window); }
  bool window_exists(std::string_view label) const override { return inner_.window_exists(label); }
  Status focus_window(std::string_view label) override { return inner_.focus_window(label); }
  Status close_window(std::string_view label) override { return inner_.close_window(label); }
  Status show_window(std::string_view label) override { return inner_.show_window(label); }
  Status hide_window(std::string_view label) override { return inner_.hide_window(label); }
  bool window_visible(std::string_view label) const override {
    return inner_.window_visible(label);
  }
  // The callback changes hands here, while the label remains a view that this class does not keep
  // past the call.
  void when_page_loaded(std::string_view label, std::function<void()> callback) override {
    inner_.when_page_loaded(label, std::move(callback));
  }
  Result<PhysicalPosition> outer_position(std::string_view label) const override {
    return inner_.outer_position(label);
  }
  Status set_position(std::string_view label, PhysicalPosition position) override {
    return inner_.set_position(label, position);
  }
  Result<double> scale_factor(std::string_view label) const override {
    return inner_.scale_factor(label);
  }
  Result<std::optional<Monitor>> primary_monitor() const override {
    return inner_.primary_monitor();
  }
  Status set_tray(Tray tray) override { return inner_.set_tray(std::move(tray)); }
  Status broadcast(std::string_view event, std::string_view payload_json) override {
    return inner_.broadcast(event, payload_json);
  }
  Status deliver(std::string_view label, std::uint64_t callback,
                 std::string_view message_json) override {
    return inner_.deliver(label, callback, message_json);
  }

 private:
  // A non-const reference, so the const queries above can forward too; it cannot be rebound to
  // another desktop.
  Desktop& inner_;
};

}  // namespace quorbel::platform
