#!/usr/bin/env python3
"""Draws the three shadow pictures of the page-preview strip, black with the shadow in the alpha channel.

ShadowBS.png (80 x 4) lies under a single page and ShadowBD.png (161 x 4) under a spread; the strip
stretches both to the thumbnail's width, so each is a soft band that fades downwards and towards its two
ends. ShadowCD.png (35 x 4) is the fold in the middle of a spread: the strip repeats its first row down the
thumbnail, so that row darkens towards the centre column. Run from anywhere; writes next to this script.
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing to leave beside the resources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_rgb import write_png  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def shadow(alpha):
    """Black, with the shadow in the alpha channel."""
    return lambda x, y: (0, 0, 0, alpha(x, y))


def band(w, h, strength):
    """Fades from strength at the top row to a quarter of it at the bottom, and to nothing at both ends."""
    def alpha(x, y):
        ends = min(1.0, min(x + 0.5, w - x - 0.5) / (w * 0.12))
        down = 1.0 - 0.75 * y / (h - 1)
        return strength * ends * down
    return alpha


def fold(w, strength):
    centre = (w - 1) / 2

    def alpha(x, _y):
        t = 1.0 - abs(x - centre) / (centre + 0.5)
        return strength * t * t
    return alpha


def main():
    write_png(os.path.join(HERE, "ShadowBS.png"), 80, 4, shadow(band(80, 4, 110)), alpha=True)
    write_png(os.path.join(HERE, "ShadowBD.png"), 161, 4, shadow(band(161, 4, 110)), alpha=True)
    write_png(os.path.join(HERE, "ShadowCD.png"), 35, 4, shadow(fold(35, 90)), alpha=True)


if __name__ == "__main__":
    main()
