// A path as the UTF-8 text the core works in: path::string() converts by the C runtime's
// code page on Windows, and throws for a name it cannot hold.
#pragma once

#include <filesystem>
#include <string>

namespace quorbel::app {

inline std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace quorbel::app
