#!/usr/bin/env python3
"""Draws the layer list's lock and eye icons into resources/layers/.

Eight opaque 16 x 16 RGB pictures: the closed and open lock and the open and closed eye, each once on the
list's base grey (icon_*_base_*) and once on the selected row's lighter grey (icon_*_sel_*), so that every
icon sits flush on its row. Shapes are sampled 4 x 4 per pixel. Run this again after a change.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_rgb import write_png  # noqa: E402

OUT = os.path.dirname(os.path.abspath(__file__))
SS = 4
BACKS = {"base": (0x70, 0x70, 0x70), "sel": (0x90, 0x90, 0x90)}
ON = (0xF4, 0xF4, 0xF4)
OFF = (0x3C, 0x3C, 0x3C)


def lock(closed):
    def inside(x, y):
        body = 3.5 <= x <= 12.5 and 7.5 <= y <= 14.5
        keyhole = 7.2 <= x <= 8.8 and 9.5 <= y <= 12.5
        # the shackle: a ring around (8, 6) whose right leg lifts off the body when open
        cx, cy = 8.0, 6.0
        d = math.hypot(x - cx, y - cy)
        ring = 2.2 <= d <= 3.6 and y <= cy
        legs = (4.4 <= x <= 5.8 or 10.2 <= x <= 11.6) and cy <= y <= 7.5
        if not closed:
            ring = 2.2 <= math.hypot(x - cx, y - (cy - 2)) <= 3.6 and y <= cy - 2
            legs = (4.4 <= x <= 5.8 and cy - 2 <= y <= 7.5) or (10.2 <= x <= 11.6 and cy - 2 <= y <= cy - 1)
        return (body and not keyhole) or ring or legs
    return inside


def eye(open_):
    def inside(x, y):
        # an almond from two arcs, a pupil when open, a slash when closed
        cx, cy = 8.0, 8.0
        almond = abs(y - cy) <= 4.5 * (1 - ((x - cx) / 7.0) ** 2) if abs(x - cx) < 7 else False
        rim = almond and not (abs(y - cy) <= 3.2 * (1 - ((x - cx) / 5.6) ** 2) if abs(x - cx) < 5.6 else False)
        if open_:
            return rim or math.hypot(x - cx, y - cy) <= 2.0
        slash = abs((x - 2) - (y - 2)) <= 0.9 and 2 <= x <= 14
        return rim or slash
    return inside


def pixel_fn(shape, colour, back):
    def pixel(px, py):
        hits = 0
        for sy in range(SS):
            for sx in range(SS):
                if shape(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS):
                    hits += 1
        a = hits / (SS * SS)
        return tuple(back[i] + (colour[i] - back[i]) * a for i in range(3))
    return pixel


PICTURES = {
    "icon_key_{}_lock": (lock(True), ON),
    "icon_key_{}_unlock": (lock(False), OFF),
    "icon_eye_{}_enable": (eye(True), ON),
    "icon_eye_{}_disable": (eye(False), OFF),
}

for name, (shape, colour) in PICTURES.items():
    for row, back in BACKS.items():
        write_png(os.path.join(OUT, name.format(row) + ".png"), 16, 16, pixel_fn(shape, colour, back))
