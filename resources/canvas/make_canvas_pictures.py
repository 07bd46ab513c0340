#!/usr/bin/env python3
"""Draws the editor canvas's pictures into resources/canvas/.

Spot pictures (handles, rotation knobs, property and move spots, window corner, touch tab, low-resolution
warning) and product pictures (spring binding, fold shadow, barcode, end-page protection, back pattern, drop
icon) are RGBA PNGs with straight alpha; the canvas premultiplies the ones it blends. The information bar,
document-information icon, zoom icon and lock are opaque RGB. Shapes are sampled 4 x 4 per pixel for smooth
edges. Run this again after a change; the PNGs are checked in.
"""
import math
import os
import struct
import zlib

OUT = os.path.dirname(os.path.abspath(__file__))
SS = 4  # samples per pixel axis


def write_png(name, w, h, pixel, alpha=True):
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            r, g, b, a = pixel(x, y)
            raw.extend((r, g, b, a) if alpha else (r, g, b))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6 if alpha else 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(OUT, name + ".png"), "wb") as f:
        f.write(png)


def layered(layers):
    """A pixel function from a list of (coverage(x, y) -> bool, rgba) painted in order, supersampled."""
    def pixel(px, py):
        acc = [0.0, 0.0, 0.0, 0.0]
        for sy in range(SS):
            for sx in range(SS):
                x, y = px + (sx + 0.5) / SS, py + (sy + 0.5) / SS
                col = (0, 0, 0, 0)
                for inside, rgba in layers:
                    if inside(x, y):
                        col = rgba
                a = col[3] / 255.0
                for i in range(3):
                    acc[i] += col[i] * a
                acc[3] += a
        n = SS * SS
        if acc[3] == 0:
            return (0, 0, 0, 0)
        return tuple(int(round(acc[i] / acc[3])) for i in range(3)) + (int(round(255 * acc[3] / n)),)
    return pixel


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def poly(pts):
    def inside(x, y):
        c = False
        j = len(pts) - 1
        for i in range(len(pts)):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                c = not c
            j = i
        return c
    return inside


WHITE = (255, 255, 255, 255)
DARK = (54, 54, 54, 255)
RED = (230, 40, 40, 255)
BLUE = (40, 120, 230, 255)
GREEN = (60, 170, 80, 255)


def handle(name, n):
    write_png(name, n, n, layered([(box(0, 0, n, n), DARK), (box(1.5, 1.5, n - 1.5, n - 1.5), WHITE)]))


def knob(name, n):
    c = n / 2
    arrow = poly([(c + n * 0.05, c - n * 0.32), (c + n * 0.32, c - n * 0.18), (c + n * 0.05, c - n * 0.02)])
    write_png(name, n, n, layered([(disc(c, c, c - 0.2), DARK), (disc(c, c, c - n * 0.12), GREEN),
                                   (ring(c, c, n * 0.18, n * 0.27), WHITE), (arrow, WHITE)]))


def main():
    handle("SPOT_KNOB", 9)
    handle("SPOT_KNOBX2", 18)
    knob("SPOT_ROTA", 15)
    knob("SPOT_ROTAX2", 30)
    # Property spot: a blue button with three white dots.
    write_png("SPOT_PROP", 24, 24, layered([(disc(12, 12, 11.5), DARK), (disc(12, 12, 10), BLUE)] +
                                           [(disc(x, 12, 1.8), WHITE) for x in (7, 12, 17)]))
    # Move spot: a ring with a cross of four arrows.
    arrows = []
    for dx, dy in ((0, -1), (1, 0), (0, 1), (-1, 0)):
        tip = (12 + 10 * dx, 12 + 10 * dy)
        side = (-dy, dx)
        arrows.append((poly([tip, (12 + 6 * dx + 3.5 * side[0], 12 + 6 * dy + 3.5 * side[1]),
                             (12 + 6 * dx - 3.5 * side[0], 12 + 6 * dy - 3.5 * side[1])]), WHITE))
    write_png("SPOT_MOVE2", 24, 24, layered([(disc(12, 12, 11.5), (54, 54, 54, 200)),
                                             (box(11, 5, 13, 19), WHITE), (box(5, 11, 19, 13), WHITE)] + arrows))
    write_png("SPOT_FRAME", 11, 11, layered([(box(0, 0, 11, 11), DARK), (box(2, 2, 9, 9), (255, 200, 0, 255))]))
    write_png("Frame_Move", 24, 24, layered([(disc(12, 12, 11.5), DARK), (disc(12, 12, 9.5), (255, 200, 0, 255)),
                                             (box(11, 6, 13, 18), DARK), (box(6, 11, 18, 13), DARK)]))
    # Touch tab: a rounded tab on the left edge with a grip.
    write_png("SPLT_VTab", 24, 96, layered([(box(0, 0, 16, 96), DARK), (disc(16, 48, 8), DARK)] +
                                           [(box(5, y, 11, y + 2), WHITE) for y in (40, 46, 52)]))
    # Low-resolution warning: a yellow triangle with "!".
    tri = poly([(10, 0.5), (19.5, 17.5), (0.5, 17.5)])
    write_png("Warning", 20, 18, layered([(tri, DARK), (poly([(10, 2.5), (17.7, 16.3), (2.3, 16.3)]),
                                                         (255, 204, 0, 255)),
                                          (box(9, 6, 11, 12), DARK), (box(9, 13, 11, 15), DARK)]))
    write_png("Dlg_BaseWarn", 64, 64, layered([(disc(32, 32, 31.5), DARK), (disc(32, 32, 28), (255, 204, 0, 255)),
                                               (box(29, 14, 35, 40), DARK), (box(29, 44, 35, 50), DARK)]))
    # Spring binding: rings along the top edge, drawn at 110 pixels per inch (a ring every 0.3 inch).
    def spring(x, y):
        cx = (x // 33) * 33 + 16.5
        if ring(cx, 22, 8, 11.5)(x, y) and y < 30:
            return (120, 120, 128, 255)
        if disc(cx, 34, 3.5)(x, y):
            return (40, 40, 40, 255)
        return (0, 0, 0, 0)
    write_png("Spring_Tab", 990, 44, lambda x, y: spring(x, y))
    # Fold shadow: dark in the middle, fading out to both sides.
    write_png("Page_ShadowC", 64, 8,
              lambda x, y: (0, 0, 0, int(110 * math.exp(-((x + 0.5 - 32) / 9.0) ** 2))))
    write_png("Page_ShadowR", 8, 64, lambda x, y: (0, 0, 0, int(90 * (1 - x / 8.0))))
    # Barcode: white label, black bars of an even rhythm and a digit band (no real code is encoded).
    widths = [1, 2, 1, 3, 1, 1, 2, 3, 1, 2, 2, 1, 3, 1, 2, 1, 1, 3, 2, 1]
    bars = []
    x = 24
    for i, wdt in enumerate(widths * 3):
        if i % 2 == 0:
            bars.append((x, x + wdt * 3))
        x += wdt * 3
    def barcode(px, py):
        if 14 <= py < 112 and any(a <= px < b for a, b in bars) and px < 276:
            return (0, 0, 0, 255)
        if 120 <= py < 132 and 24 <= px < 276 and (px // 12) % 2 == 0 and (px % 12) < 8:
            return (0, 0, 0, 255)
        return (255, 255, 255, 255)
    write_png("Bar_Code", 300, 150, barcode)
    # End-page protection: a grey padlock.
    write_png("Page_Protect", 200, 200, layered([(ring(100, 80, 34, 50), (150, 150, 150, 230)),
                                                 (box(44, 84, 156, 170), (150, 150, 150, 230)),
                                                 (disc(100, 118, 12), WHITE), (box(95, 118, 105, 148), WHITE)]))
    write_png("Back_Pattern", 8, 8, lambda x, y: ((218, 218, 218, 255) if (x // 4 + y // 4) % 2 else
                                                  (206, 206, 206, 255)))
    write_png("Icon_Drop", 32, 32, layered([(disc(16, 16, 15.5), (255, 255, 255, 160)),
                                            (box(13, 6, 19, 17), (90, 132, 255, 255)),
                                            (poly([(8, 16), (24, 16), (16, 25)]), (90, 132, 255, 255))]))
    # Opaque bitmaps.
    write_png("Bar_Info", 560, 28, lambda x, y: (250, 250, 250, 255) if 0 < x < 559 and 0 < y < 27 else
              (190, 190, 190, 255), alpha=False)
    write_png("DOC_Info", 24, 24, lambda x, y: layered([(box(0, 0, 24, 24), (250, 250, 250, 255)),
                                                        (disc(12, 12, 10), BLUE), (box(11, 10, 13, 18), WHITE),
                                                        (box(11, 6, 13, 8), WHITE)])(x, y), alpha=False)
    write_png("Icon_Zoom", 24, 24, lambda x, y: layered([(box(0, 0, 24, 24), (250, 250, 250, 255)),
                                                         (ring(10, 10, 5, 7.5), DARK),
                                                         (poly([(14, 15.5), (15.5, 14), (22, 20.5), (20.5, 22)]),
                                                          DARK)])(x, y), alpha=False)
    write_png("DOC_Lock", 16, 16, lambda x, y: layered([(box(0, 0, 16, 16), (250, 250, 250, 255)),
                                                        (ring(8, 6, 2.5, 4), DARK), (box(3, 7, 13, 14), DARK)])(x, y),
              alpha=False)


if __name__ == "__main__":
    main()
