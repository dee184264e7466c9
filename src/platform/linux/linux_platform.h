// Every facility of the Linux desktop in one place, with the bundle that hands them to the
// framework.
//
// Threads: create() on the thread that becomes the main thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace quorbel::platform::linux_desktop {

class LinuxPlatform {
 public:
  // Fails with one clear line when there is no graphical session. `data_folder` keeps what
  // the desktop layer stores (the remote keyboard's restore token); empty for nothing kept.
  static Result<std::unique_ptr<LinuxPlatform>> create(const std::filesystem::path& data_folder);
  ~LinuxPlatform();

  Platform platform();

 private:
  struct Parts;
  explicit LinuxPlatform(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace quorbel::platform::linux_desktop
