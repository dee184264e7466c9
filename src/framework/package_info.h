// Who the program is: its identifier (also the name of its data folders), product name
// and version.
//
// Threads: plain values; safe everywhere.
#pragma once

#include <string>

namespace quorbel {

struct PackageInfo {
  std::string identifier;
  std::string product_name;
  std::string version;

  bool operator==(const PackageInfo&) const = default;
};

// The program's own: "com.merlisk.app", "Quorbel", "0.1.93" (program_version()).
PackageInfo program_package_info();

}  // namespace quorbel
