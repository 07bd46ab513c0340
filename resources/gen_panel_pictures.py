#!/usr/bin/env python3
"""Draws the main window's top-bar pictures into resources/panels/.

OP_Top_Back.png: the bar's background, 3840 x 41, wider than the screens the program runs on, so the bar
never shows its fill colour beside it: a dark vertical gradient in the frame's grey with a light line on top
and a dark one at the bottom. OP_Top_Right.png: the right end, 96 x 41, a slightly darker field behind the
window buttons with a one-pixel separator on its left. Both are opaque RGB; run this again after a change.
"""
import os
import struct
import zlib

HEIGHT = 41
FRAME = (0x36, 0x36, 0x36)  # the frame panel's margin colour


def shade(rgb, d):
    return tuple(max(0, min(255, c + d)) for c in rgb)


def bar_row(y, base):
    if y == 0:
        return shade(base, 28)
    if y == HEIGHT - 1:
        return shade(base, -22)
    # from 10 above the base colour at the top to 8 below it at the bottom
    return shade(base, round(10 - 18 * (y - 1) / (HEIGHT - 3)))


def write_png(path, width, pixel):
    raw = bytearray()
    for y in range(HEIGHT):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, HEIGHT, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "panels")
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "OP_Top_Back.png"), 3840, lambda x, y: bar_row(y, FRAME))
    right_base = shade(FRAME, -10)

    def right(x, y):
        if x == 0 and 0 < y < HEIGHT - 1:
            return shade(FRAME, 18)
        return bar_row(y, right_base)

    write_png(os.path.join(out, "OP_Top_Right.png"), 96, right)


if __name__ == "__main__":
    main()
