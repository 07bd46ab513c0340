#!/usr/bin/env python3
"""Draws the two thumb skins of the skinned scroll bars: SCRL_VERT.png (13 x 14) and SCRL_HORZ.png (14 x 13).

The bar builds a thumb of any length from a skin: its first two lines are the start cap, line 2 is repeated
for the body, its last two lines are the end cap, and lines 2 to 10 are the grip laid again over the middle
of a long thumb. So lines 0-1 and 12-13 carry the rounded caps, line 2 is plain body, and the three grip
ridges sit on lines 4, 6 and 8. Outside the capsule the pixels are the bars' default track colour, because
the thumb is copied, not blended. Run from anywhere; writes the PNG files next to this script.
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing to leave beside the resources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_rgb import write_png  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

TRACK = (0xFA, 0xFA, 0xFA)
EDGE = (0x9C, 0x9C, 0x9C)
BODY = (0xBC, 0xBC, 0xBC)
GRIP = (0x86, 0x86, 0x86)
THICK, LENGTH = 13, 14


def skin(across, along):
    """Colour at (across, along) of a vertical thumb skin: across 0..12, along 0..13."""
    left, right = 2, THICK - 3  # the capsule spans columns 2..10
    # The caps lose one column on each side per line towards the end.
    inset = {0: 2, 1: 1, LENGTH - 2: 1, LENGTH - 1: 2}.get(along, 0)
    lo, hi = left + inset, right - inset
    if across < lo or across > hi:
        return TRACK
    if across in (lo, hi) or along in (0, LENGTH - 1):
        return EDGE
    if along in (4, 6, 8) and left + 2 <= across <= right - 2:
        return GRIP
    return BODY


def main():
    write_png(os.path.join(HERE, "SCRL_VERT.png"), THICK, LENGTH, lambda x, y: skin(x, y))
    write_png(os.path.join(HERE, "SCRL_HORZ.png"), LENGTH, THICK, lambda x, y: skin(y, x))


if __name__ == "__main__":
    main()
