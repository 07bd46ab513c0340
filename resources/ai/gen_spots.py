#!/usr/bin/env python3
"""Draws the four leg-view spots (16 x 16 discs with a dark rim and soft edge) as RGBA PNGs."""
import struct
import zlib

COLOURS = {"Red": (230, 40, 40), "Green": (40, 190, 60), "Blue": (40, 90, 230), "Orange": (250, 150, 20)}
SIZE = 16


def png(pixels):
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def part(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + part(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
            + part(b"IDAT", zlib.compress(raw, 9)) + part(b"IEND", b""))


for name, (r, g, b) in COLOURS.items():
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            d = ((x + 0.5 - SIZE / 2) ** 2 + (y + 0.5 - SIZE / 2) ** 2) ** 0.5
            a = max(0.0, min(1.0, SIZE / 2 - d))
            rim = d > SIZE / 2 - 2.5
            c = (r // 3, g // 3, b // 3) if rim else (r, g, b)
            row += [c[0], c[1], c[2], int(a * 255)]
        rows.append(row)
    with open("Spot_leg_%s.png" % name, "wb") as f:
        f.write(png(rows))
