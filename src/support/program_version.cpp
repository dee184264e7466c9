/*
 * Returns the version text that the build supplies as QUORBEL_VERSION when compiling.
 */
#include "support/program_version.h"

namespace quorbel {

std::string_view program_version() { return QUORBEL_VERSION; }

}  // namespace quorbel
