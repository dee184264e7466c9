// An icon of the Tray's pixels (8-bit RGBA, rows top to bottom, straight alpha) for the
// notification area: a 32-bit top-down DIB in BGRA order, its alpha kept as it is (the
// system blends an icon's alpha itself, so it is not premultiplied), and a mask that is
// set where a pixel is fully transparent, for the places that draw the mask alone.
//
// Threads: any thread; the icon belongs to no window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "support/result.h"

namespace quorbel::platform::windows_desktop {

// Fails when the pixels are not width x height x 4 bytes or the system makes no icon.
// The caller destroys the icon (DestroyIcon).
Result<HICON> icon_from_rgba(const std::vector<std::uint8_t>& rgba, int width, int height);

}  // namespace quorbel::platform::windows_desktop
