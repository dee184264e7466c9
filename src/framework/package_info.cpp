/*
 * Supplies the program's fixed identity, with the version taken from program_version().
 */
#include "framework/package_info.h"

#include "support/program_version.h"

namespace quorbel {

PackageInfo program_package_info() {
  return PackageInfo{"com.merlisk.app", "Quorbel", std::string(program_version())};
}

}  // namespace quorbel
