// Names the calling thread, as tools that list a process's threads show it.
#pragma once

#include <string_view>

namespace quorbel {

// The system keeps the first 15 bytes of `name`. Every thread the program starts names
// itself, so that a thread still called after the program is one a library started.
void name_this_thread(std::string_view name);

}  // namespace quorbel
