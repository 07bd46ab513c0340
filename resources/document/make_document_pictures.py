#!/usr/bin/env python3
"""Draws the document model's pictures into resources/document/.

Image_Error.png (201 x 256): what a photo window shows when its image cannot be decoded, a light grey card with a
dark frame and a red cross. CLIP_ICON_Text.png (42 x 53): the palette icon of the text tool, a serif "T" over a
text line. Both are opaque RGB. Run this again after a change; the PNGs are checked in.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_rgb import write_png  # noqa: E402

OUT = os.path.dirname(os.path.abspath(__file__))


def error_card(x, y):
    w, h = 201, 256
    if x < 3 or y < 3 or x >= w - 3 or y >= h - 3:
        return (96, 96, 96)
    # The cross: two bands 9 pixels wide along the card's diagonals, inside a 24-pixel margin.
    if 24 <= x < w - 24 and 24 <= y < h - 24:
        u, v = (x - 24) / (w - 49), (y - 24) / (h - 49)
        if abs(u - v) * (w - 49) < 5 or abs(u + v - 1) * (w - 49) < 5:
            return (200, 40, 40)
    return (224, 224, 224)


def text_icon(x, y):
    ink, paper = (40, 40, 40), (255, 255, 255)
    if 8 <= x < 34 and 6 <= y < 11:  # the bar of the T
        return ink
    if 18 <= x < 24 and 6 <= y < 36:  # its stem
        return ink
    if 14 <= x < 28 and 34 <= y < 37:  # the foot serif
        return ink
    if 6 <= x < 36 and y in (43, 47):  # two text lines
        return (150, 150, 150)
    return paper


def main():
    write_png(os.path.join(OUT, "Image_Error.png"), 201, 256, error_card)
    write_png(os.path.join(OUT, "CLIP_ICON_Text.png"), 42, 53, text_icon)


if __name__ == "__main__":
    main()
