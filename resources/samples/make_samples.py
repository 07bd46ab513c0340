"""Draws the three sample photos the editor offers for trying out a design (SAMPLE1 .. SAMPLE3).

Each is a soft landscape-like gradient with a sun and hills in its own colours, 900 x 600 pixels.
Run from this folder: python3 make_samples.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_rgb import write_png  # noqa: E402

W, H = 900, 600
SCHEMES = [
    ((120, 180, 240), (250, 230, 200), (70, 130, 60), (250, 220, 90)),
    ((250, 170, 120), (120, 60, 110), (60, 50, 80), (255, 240, 180)),
    ((200, 230, 250), (240, 250, 255), (150, 160, 170), (255, 255, 230)),
]


def sample(scheme):
    top, bottom, hill, sun = scheme

    def pixel(x, y):
        t = y / (H - 1)
        sky = [top[c] * (1 - t) + bottom[c] * t for c in range(3)]
        if math.hypot(x - 650, y - 170) < 70:
            return sun
        ridge = 400 + 50 * math.sin(x / 90.0) + 25 * math.sin(x / 37.0)
        if y > ridge:
            shade = 0.75 + 0.25 * (H - y) / (H - ridge + 1)
            return [hill[c] * shade for c in range(3)]
        return sky

    return pixel


for i, scheme in enumerate(SCHEMES, start=1):
    write_png("SAMPLE%d.png" % i, W, H, sample(scheme))
