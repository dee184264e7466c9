// A text of `n` words, for material of a given length.
#pragma once

#include <cstddef>
#include <string>

namespace quorbel::wiki {

inline std::string words(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "w" : " w";
  return out;
}

}  // namespace quorbel::wiki
