// The program's own environment, which the libraries it loads read (environment.cpp:
// setenv; windows/environment.cpp: the Windows environment, in wide characters, which is
// what a Windows library reads).
#pragma once

#include <filesystem>

namespace quorbel::app {

// Sets the variable `name` (plain ASCII) to `value`, replacing what it held.
void set_environment_path(const char* name, const std::filesystem::path& value);

}  // namespace quorbel::app
