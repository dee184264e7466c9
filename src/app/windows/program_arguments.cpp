#include "app/program_arguments.h"

// This builds on windows.h.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/windows/wide_text.h"

namespace quorbel::app {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // Only when the system cannot split its own command line: the C runtime's copy is better
  // than none.
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(platform::windows_desktop::from_wide(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace quorbel::app
