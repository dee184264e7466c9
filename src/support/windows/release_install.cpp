// Windows updates through an installer, which is not built yet: every install is refused.
#include "support/release_install.h"

namespace quorbel::release {

namespace {

constexpr const char* kNoInstaller = "installing a release is not built for Windows yet";

}  // namespace

std::string_view release_target() { return "windows-x86_64"; }

const std::filesystem::path& running_executable() {
  static const std::filesystem::path none;
  return none;
}

Result<std::filesystem::path> running_prefix() { return error(kNoInstaller); }

Status install_release(std::string_view, const std::filesystem::path&) {
  return error(kNoInstaller);
}

void finish_update(const std::filesystem::path&) {}

Status revert_update(const std::filesystem::path&) { return error(kNoInstaller); }

}  // namespace quorbel::release
