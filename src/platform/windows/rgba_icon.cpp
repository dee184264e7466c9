/*
 * Builds an icon from RGBA pixels in a single pass that fills two bitmaps: a colour bitmap with
 * red and blue swapped, and a one-bit mask marking the fully transparent pixels. Windows combines
 * the two into the icon, after which both bitmaps are deleted on success and failure alike.
 */
#include "platform/windows/rgba_icon.h"

#include <cstring>

#include "support/windows/win32_error.h"

namespace quorbel::platform::windows_desktop {

Result<HICON> icon_from_rgba(const std::vector<std::uint8_t>& rgba, int width, int height) {
  // The sizes are tested for sign first, since a negative one would turn huge in the cast to
  // size_t.
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    return error("the tray icon's pixels do not fit its size");
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = width;
  header.bV5Height = -height;  // top-down, as the pixels come
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // Read as little-endian 32-bit values, these masks put blue in byte 0, green in 1, red in 2 and
  // alpha in 3.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header),
                                     DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (!color || !bits) return error("the tray icon cannot be made: " + last_win32_error_text());

  // Rows of the monochrome mask are padded to 16 bits.
  const int mask_stride = ((width + 15) / 16) * 2;
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(mask_stride) * height, 0);
  auto* out = static_cast<std::uint8_t*>(bits);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows of 32-bit pixels need no padding, so one offset serves both buffers.
      const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
      out[i + 0] = rgba[i + 2];
      out[i + 1] = rgba[i + 1];
      out[i + 2] = rgba[i + 0];
      out[i + 3] = rgba[i + 3];
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in the row's second byte.
      if (rgba[i + 3] == 0)
        mask[static_cast<std::size_t>(y) * mask_stride + x / 8] |= 0x80 >> (x % 8);
    }
  }
  HBITMAP mono = ::CreateBitmap(width, height, 1, 1, mask.data());
  if (!mono) {
    const std::string why = last_win32_error_text();
    ::DeleteObject(color);
    return error("the tray icon cannot be made: " + why);
  }
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mono;
  info.hbmColor = color;
  HICON icon = ::CreateIconIndirect(&info);
  // Taken before the bitmaps are deleted, as that may change the last error.
  const std::string why = icon ? std::string() : last_win32_error_text();
  // The icon holds copies of both.
  ::DeleteObject(mono);
  ::DeleteObject(color);
  if (!icon) return error("the tray icon cannot be made: " + why);
  return icon;
}

}  // namespace quorbel::platform::windows_desktop
