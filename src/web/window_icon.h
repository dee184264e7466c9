// The default window icon the program carries: 32 x 32 pixels, 8-bit RGBA, rows top to
// bottom, uncompressed. A near-black square with rounded, transparent corners and four
// white bars on one base line; the same mark as icons/ (drawn by icons/draw_icons.py on
// the same grid).
//
// Threads: a constant.
#pragma once

#include <array>
#include <cstdint>

namespace quorbel::web {

inline constexpr int kWindowIconSize = 32;

const std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>& default_window_icon();

}  // namespace quorbel::web
