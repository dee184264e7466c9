#include "framework/package_info.h"

namespace quorbel {

PackageInfo program_package_info() { return PackageInfo{"com.merlisk.app", "Quorbel", "0.1.93"}; }

}  // namespace quorbel
