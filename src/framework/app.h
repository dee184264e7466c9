// Building and running the application: the plugins in the order they were added, the
// set-up step, and the event loop with the program's run-event callback.
//
// build() initialises the plugins in order; the single-instance plugin claims the
// instance there, and when another copy already runs, the launch is handed to it and the
// built App only ends (run() returns 0 at once). run() then runs the loop: the set-up step
// first, on the main thread, once the loop is ready; an error from it ends the program
// (the message goes to the log and to the error output, exit status 1); otherwise every
// run event goes to the callback, which may prevent exit requests.
//
// Threads: everything here runs on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/app_context.h"
#include "framework/app_handle.h"
#include "platform/desktop.h"
#include "platform/single_instance.h"
#include "support/result.h"

namespace quorbel {

enum class Plugin : std::uint8_t { SingleInstance, Shell, Updater, Process, Autostart, Dialog };

std::string_view plugin_name(Plugin plugin);  // "single-instance", "shell", ...

using SetupStep = std::function<Status(AppHandle&)>;
using RunEventCallback = std::function<void(const AppHandle&, platform::RunEvent&)>;
using SecondLaunchCallback = std::function<void(const AppHandle&, const platform::Launch&)>;

class App {
 public:
  // False when another copy runs and this one was only built to hand its launch over.
  bool primary() const { return primary_; }
  const std::vector<Plugin>& plugins() const { return plugins_; }
  const AppContext& context() const { return context_; }
  AppHandle& handle() { return handle_; }

  // Runs the event loop until it ends; returns the exit code.
  int run(RunEventCallback on_event);

 private:
  friend class AppBuilder;
  App(AppHandle handle, AppContext context, std::vector<Plugin> plugins, SetupStep setup,
      bool primary)
      : handle_(std::move(handle)),
        context_(std::move(context)),
        plugins_(std::move(plugins)),
        setup_(std::move(setup)),
        primary_(primary) {}

  AppHandle handle_;
  AppContext context_;
  std::vector<Plugin> plugins_;
  SetupStep setup_;
  bool primary_;
};

class AppBuilder {
 public:
  explicit AppBuilder(AppHandle handle) : handle_(std::move(handle)) {}

  // The single-instance plugin; `on_second_launch` runs in the first copy, on its main
  // thread, for each later launch.
  AppBuilder& single_instance(SecondLaunchCallback on_second_launch);
  // Any other plugin.
  AppBuilder& plugin(Plugin plugin);
  AppBuilder& setup(SetupStep step);

  // `self` is this process's launch, handed to the running copy when there is one.
  Result<App> build(AppContext context, const platform::Launch& self);

 private:
  AppHandle handle_;
  std::vector<Plugin> plugins_;
  SecondLaunchCallback on_second_launch_;
  SetupStep setup_;
};

}  // namespace quorbel
