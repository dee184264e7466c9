// The program's version ("0.1.93"): the project version of the build (CMakeLists.txt), the
// text scripts/package writes into latest.json, so that a release never names a version
// its program does not report (the updater would offer it again at every check).
//
// Its definition is a library of its own (program_version, which support links), so a
// build of the program with another version differs only in what it links for this.
//
// Threads: safe everywhere.
#pragma once

#include <string_view>

namespace quorbel {

std::string_view program_version();

}  // namespace quorbel
