// UTF-8 and the UTF-16 of the wide Win32 calls, for the facilities of this folder.
//
// Threads: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace quorbel::platform::windows_desktop {

// Ill-formed UTF-8 becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string from_wide(std::wstring_view wide);

}  // namespace quorbel::platform::windows_desktop
