/*
 * Puts a thin front on one shared core that holds the platform bundle, the package information,
 * the registered states and the service threads. Most calls only forward to the desktop or the
 * task spawner. Copying a handle copies a pointer, and the core ends with its last owner.
 */
#include "framework/app_handle.h"

#include "framework/service_threads.h"
#include "support/log.h"

namespace quorbel {

AppHandle::Core::Core(platform::Platform p, TaskPool& tp, PackageInfo i)
    : platform(std::move(p)),
      pool(tp),
      info(std::move(i)),
      services(std::make_unique<ServiceThreads>()) {}

// The service threads end before the registered states they may use.
AppHandle::Core::~Core() { services.reset(); }

AppHandle::AppHandle(platform::Platform platform, TaskPool& pool, PackageInfo info)
    : core_(std::make_shared<Core>(std::move(platform), pool, std::move(info))) {}

Result<std::shared_ptr<platform::Hotkeys>> AppHandle::create_hotkeys() const {
  // The bundle may come without a hotkey factory, which is reported as an error instead of being
  // called.
  if (!core_->platform.create_hotkeys) return error("no hotkey service on this desktop");
  return core_->platform.create_hotkeys();
}

Status AppHandle::emit(std::string_view event, std::string payload_json) const {
  return desktop().broadcast(event, payload_json);
}

PageEvents AppHandle::events() const {
  // Captures the core, not this handle, so the events stay usable after the handle is gone and
  // keep the core alive meanwhile.
  return PageEvents([core = core_](std::string_view event, std::string payload_json) {
    return core->platform.desktop.broadcast(event, payload_json);
  });
}

Status AppHandle::post(std::function<void()> task) const { return desktop().post(std::move(task)); }

bool AppHandle::spawn(std::function<void()> task) const { return spawner().spawn(std::move(task)); }

void AppHandle::request_exit(int code) const { desktop().request_exit(code); }

void AppHandle::restart() const {
  // The process image is replaced: every queued log line must be on disk first.
  log::shutdown();
  desktop().restart();
}

Result<std::filesystem::path> AppHandle::app_data_dir() const {
  auto root = roaming_data_root();
  // The root's own error, such as HOME not being set, goes to the caller unchanged.
  if (!root) return root.error();
  return *root / core_->info.identifier;
}

Result<std::filesystem::path> AppHandle::app_local_data_dir() const {
  auto root = local_data_root();
  if (!root) return root.error();
  return *root / core_->info.identifier;
}

}  // namespace quorbel
