/*
 * Collects plugins and callbacks in a builder, turns them into an App and runs its event loop. The
 * builder only records what it is given until build, which claims the single instance if that
 * plugin was added; the outcome reaches run as the primary flag. There the Ready event is spent on
 * the set-up step, and other events go to the caller's callback unless set-up failed.
 */
#include "framework/app.h"

#include <cstdio>
#include <memory>

#include "support/log.h"

namespace quorbel {

std::string_view plugin_name(Plugin plugin) {
  switch (plugin) {
    case Plugin::SingleInstance: return "single-instance";
    case Plugin::Shell: return "shell";
    case Plugin::Updater: return "updater";
    case Plugin::Process: return "process";
    case Plugin::Autostart: return "autostart";
    case Plugin::Dialog: return "dialog";
  }
  return "unknown";
}

AppBuilder& AppBuilder::single_instance(SecondLaunchCallback on_second_launch) {
  plugins_.push_back(Plugin::SingleInstance);
  on_second_launch_ = std::move(on_second_launch);
  return *this;
}

AppBuilder& AppBuilder::plugin(Plugin plugin) {
  plugins_.push_back(plugin);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Result<App> AppBuilder::build(AppContext context, const platform::Launch& self) {
  bool primary = true;
  for (Plugin p : plugins_) {
    // Shell, updater, process, autostart and dialog reach their facilities through the
    // handle's platform bundle; only the single instance acts while building.
    if (p != Plugin::SingleInstance) continue;
    // Copied into the claim's callback, so that it does not depend on this builder still existing
    // when a later launch arrives.
    AppHandle handle = handle_;
    auto cb = on_second_launch_;
    auto claim =
        handle_.single_instance().claim(self, [handle, cb](const platform::Launch& launch) {
          if (cb) cb(handle, launch);
        });
    if (!claim) return error("single instance: " + claim.error_text());
    if (*claim == platform::Claim::Secondary) {
      primary = false;
      break;
    }
  }
  return App(handle_, std::move(context), plugins_, setup_, primary);
}

int App::run(RunEventCallback on_event) {
  if (!primary_) return 0;
  bool setup_failed = false;
  AppHandle handle = handle_;
  int code = handle.desktop().run([&](platform::RunEvent& event) {
    if (event.kind == platform::RunEvent::Kind::Ready) {
      // Ready never reaches on_event, whether or not there is a set-up step.
      if (!setup_) return;
      Status st = setup_(handle);
      if (!st) {
        setup_failed = true;
        log::error("merlisk", "setup failed", {{"e", st.error_text()}});
        std::fprintf(stderr, "error while running the application: setup failed: %s\n",
                     st.error_text().c_str());
        handle.request_exit(1);
      }
      return;
    }
    // After a failed set-up nothing may keep the program alive.
    if (setup_failed) return;
    if (on_event) on_event(handle, event);
  });
  // A failed set-up gives 1 whatever code the loop ended with.
  return setup_failed ? 1 : code;
}

}  // namespace quorbel
