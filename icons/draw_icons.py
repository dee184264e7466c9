#!/usr/bin/env python3
"""Draws the application mark into the bundle icon files of this folder.

The mark: a near-black square with rounded, transparent corners and four white bars
on one base line (shortest, tallest, medium, nearly as tall as the second). The
geometry is given on a 32-unit grid; src/web/window_icon.cpp draws the same grid for
the 32 x 32 window icon the program carries.
"""
import struct
import zlib
from pathlib import Path

GRID = 32
RADIUS = 6.0
BACKGROUND = (0x18, 0x18, 0x1B, 0xFF)
BAR = (0xFF, 0xFF, 0xFF, 0xFF)
BASE = 25
BARS = [(7, 7), (12, 17), (17, 11), (22, 15)]  # (left x, height) in grid units
BAR_WIDTH = 3


def pixel(gx, gy):
    # gx, gy: the pixel centre in grid units.
    for cx in (RADIUS, GRID - RADIUS):
        for cy in (RADIUS, GRID - RADIUS):
            in_corner_x = (gx < RADIUS) if cx == RADIUS else (gx > GRID - RADIUS)
            in_corner_y = (gy < RADIUS) if cy == RADIUS else (gy > GRID - RADIUS)
            if in_corner_x and in_corner_y and (gx - cx) ** 2 + (gy - cy) ** 2 > RADIUS ** 2:
                return (0, 0, 0, 0)
    for left, height in BARS:
        if left <= gx < left + BAR_WIDTH and BASE - height <= gy < BASE:
            return BAR
    return BACKGROUND


def rgba(size):
    scale = GRID / size
    out = bytearray()
    for y in range(size):
        for x in range(size):
            out += bytes(pixel((x + 0.5) * scale, (y + 0.5) * scale))
    return bytes(out)


def png(size):
    raw = rgba(size)
    rows = b"".join(b"\x00" + raw[y * size * 4:(y + 1) * size * 4] for y in range(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico(images):
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return head + entries + blobs


def icns(images):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    here = Path(__file__).resolve().parent
    p32, p128, p256 = png(32), png(128), png(256)
    (here / "32x32.png").write_bytes(p32)
    (here / "128x128.png").write_bytes(p128)
    (here / "128x128@2x.png").write_bytes(p256)
    (here / "icon.ico").write_bytes(ico([(32, p32), (128, p128), (256, p256)]))
    (here / "icon.icns").write_bytes(icns([(b"ic07", p128), (b"ic08", p256)]))


if __name__ == "__main__":
    main()
