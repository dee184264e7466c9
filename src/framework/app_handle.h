// The handle of the running application that commands, tasks and threads receive: the
// platform facilities, the state registered by type, events to the pages, main-thread
// tasks, the asynchronous runtime, exit and restart, the package information and the
// data folders. Copies are cheap and all refer to the same application.
//
// Threads: every call may be made from any thread, except create_hotkeys() (main thread)
// and the main-thread-only calls of Desktop reached through desktop().
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "framework/package_info.h"
#include "framework/page_events.h"
#include "framework/task_spawner.h"
#include "platform/platform.h"
#include "support/result.h"
#include "support/task_pool.h"

namespace quorbel {

class ServiceThreads;

class AppHandle {
 public:
  // The platform bundle's facilities and the pool must outlive every copy of the handle
  // and everything the handle has started.
  AppHandle(platform::Platform platform, TaskPool& pool, PackageInfo info);

  platform::Desktop& desktop() const { return core_->platform.desktop; }
  platform::Keyboard& keyboard() const { return core_->platform.keyboard; }
  platform::Clipboard& clipboard() const { return core_->platform.clipboard; }
  platform::AudioInput& audio_input() const { return core_->platform.audio_input; }
  platform::AudioOutput& audio_output() const { return core_->platform.audio_output; }
  platform::WindowTitles& window_titles() const { return core_->platform.window_titles; }
  platform::CredentialStore& credentials() const { return core_->platform.credentials; }
  platform::Autostart& autostart() const { return core_->platform.autostart; }
  platform::Browser& browser() const { return core_->platform.browser; }
  platform::Dialogs& dialogs() const { return core_->platform.dialogs; }
  platform::Clock& clock() const { return core_->platform.clock; }
  platform::SingleInstance& single_instance() const { return core_->platform.single_instance; }
  // What the hotkeys and the typing cannot do on this desktop; empty when both reach
  // every window.
  const std::string& hotkey_notice() const { return core_->platform.hotkey_notice; }
  const platform::RemoteHotkeys& remote_hotkeys() const { return core_->platform.remote_hotkeys; }

  // Creates the global hotkey service; main thread only.
  Result<std::shared_ptr<platform::Hotkeys>> create_hotkeys() const;

  // Registers `state` as the managed state of type T. The first registration of a type
  // stays: a later one is refused and gives false.
  template <class T>
  bool manage(std::shared_ptr<T> state) const {
    std::lock_guard lock(core_->state_mu);
    return core_->states.emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  // The managed state of type T, null when none is registered.
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(core_->state_mu);
    auto it = core_->states.find(std::type_index(typeid(T)));
    if (it == core_->states.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // Sends an event with a JSON payload text to every window's page.
  Status emit(std::string_view event, std::string payload_json) const;
  // The same, as the one thing a feature is given to send events with.
  PageEvents events() const;

  // Runs the task on the main thread, after the tasks posted before it; fails once the
  // event loop has ended.
  Status post(std::function<void()> task) const;

  // Runs the task on the asynchronous runtime; false (logged) when the pool refused it.
  bool spawn(std::function<void()> task) const;
  // The runtime, as a feature is given it.
  TaskSpawner spawner() const { return TaskSpawner(core_->pool); }

  // Asks the event loop to end with this code (the run-event callback may refuse).
  void request_exit(int code) const;

  // Restarts the process at once; the log is flushed first, and nothing else is ended (the
  // program restarts through commands::restart_program, which saves its meetings before
  // this). Main thread only.
  void restart() const;

  const PackageInfo& package_info() const { return core_->info; }

  // The application's long-lived threads (framework/service_threads.h).
  ServiceThreads& service_threads() const { return *core_->services; }

  // The roaming application-data folder of the identifier: APPDATA when set, else
  // $XDG_DATA_HOME, else ~/.local/share; then the identifier. Creates nothing.
  Result<std::filesystem::path> app_data_dir() const;
  // The local one: LOCALAPPDATA, else $XDG_CACHE_HOME, else ~/.cache; then the identifier.
  Result<std::filesystem::path> app_local_data_dir() const;

 private:
  struct Core {
    Core(platform::Platform p, TaskPool& tp, PackageInfo i);
    ~Core();
    platform::Platform platform;
    TaskPool& pool;
    PackageInfo info;
    std::unique_ptr<ServiceThreads> services;
    std::mutex state_mu;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;  // guarded by state_mu
  };
  std::shared_ptr<Core> core_;
};

// The folder lookups above, for code that has no handle (start-up before the framework).
Result<std::filesystem::path> roaming_data_root();
Result<std::filesystem::path> local_data_root();

}  // namespace quorbel
