/*
 * Draws the default window icon at compile time. Each pixel is tested at its centre against the
 * rounded corners, then against the bars, and the finished constant is lent out by reference, so
 * no call draws or copies it.
 */
#include "web/window_icon.h"

namespace quorbel::web {

namespace {

using Icon = std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>;

constexpr double kRadius = 6.0;
// The first row below the bars: the bar of height 17 covers rows 8 to 24.
constexpr int kBase = 25;
constexpr int kBarWidth = 3;
// (left x, height) of each bar, left to right: shortest, tallest, medium, nearly tallest.
constexpr int kBars[4][2] = {{7, 7}, {12, 17}, {17, 11}, {22, 15}};

constexpr bool outside_corner(double x, double y) {
  const double lo = kRadius;
  const double hi = kWindowIconSize - kRadius;
  // Clamping finds the nearest point of the inner square. Centre (0.5, 0.5) is 5.5 off both ways,
  // and 60.5 > 36 puts it outside.
  const double cx = x < lo ? lo : (x > hi ? hi : x);
  const double cy = y < lo ? lo : (y > hi ? hi : y);
  const double dx = x - cx;
  const double dy = y - cy;
  return dx * dx + dy * dy > kRadius * kRadius;
}

constexpr Icon draw() {
  Icon icon{};
  for (int y = 0; y < kWindowIconSize; ++y) {
    for (int x = 0; x < kWindowIconSize; ++x) {
      std::uint8_t px[4] = {0x18, 0x18, 0x1B, 0xFF};
      if (outside_corner(x + 0.5, y + 0.5)) {
        px[0] = px[1] = px[2] = px[3] = 0;
      } else {
        for (const auto& bar : kBars) {
          if (x >= bar[0] && x < bar[0] + kBarWidth && y >= kBase - bar[1] && y < kBase) {
            px[0] = px[1] = px[2] = px[3] = 0xFF;
          }
        }
      }
      for (int c = 0; c < 4; ++c)
        icon[static_cast<std::size_t>((y * kWindowIconSize + x) * 4 + c)] = px[c];
    }
  }
  return icon;
}

constexpr Icon kIcon = draw();

}  // namespace

const Icon& default_window_icon() { return kIcon; }

}  // namespace quorbel::web
