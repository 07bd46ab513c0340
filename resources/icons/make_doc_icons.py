#!/usr/bin/env python3
"""Draws the fixed pictures of the document kinds that the photo browser shows instead of a thumbnail: a
folded sheet in the kind's colour with a band of three light bars, 48 x 48 pixels.

Run from anywhere; writes the PNG files next to this script. Standard library only.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 48
KINDS = {
    "ICN_PowerPoint": (0xD2, 0x5A, 0x2A),
    "ICN_Excel": (0x1F, 0x7A, 0x45),
    "ICN_HWP": (0x2A, 0x6E, 0xC8),
    "ICN_InDesign": (0xC8, 0x2A, 0x6E),
    "ICN_Zip": (0xC8, 0x9A, 0x1E),
}


def pixel(x, y, colour):
    left, top, right, bottom, fold = 8, 4, 40, 44, 10
    if not (left <= x < right and top <= y < bottom):
        return (0, 0, 0, 0)
    if x >= right - fold and y < top + fold:  # the folded corner
        return (0xF0, 0xF0, 0xF0, 255) if (x - (right - fold)) <= (y - top) else (0, 0, 0, 0)
    if 14 <= x < 34 and y in (24, 25, 30, 31, 36, 37):
        return (0xFF, 0xFF, 0xFF, 255)
    return colour + (255,)


def write_png(path, colour):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y, colour)) for x in range(SIZE)) for y in range(SIZE))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


for name, colour in KINDS.items():
    write_png(os.path.join(HERE, name + ".png"), colour)
