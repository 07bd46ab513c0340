#!/usr/bin/env python3
"""Draws the pictures of the main window's top-bar buttons, the progress bars and the busy animation.

Button pictures are strips of three equal rows: normal, hover, down. The captions of the menu buttons are
drawn by the buttons themselves, so the strips carry only their shapes. Everything is flat shapes in the
program's colours: the dark bar (#363636, shaded as the bar's own background picture), a light track for the
progress bars and one blue accent. A button's normal row repeats the bar behind it at the height where the
main window places it (MENU_TOP, SMALL_TOP, SIZE_TOP).

Run from anywhere; writes the PNG files next to this script. Standard library only.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

BAR = (0x36, 0x36, 0x36)
BAR_HEIGHT = 41
HOVER = (0x4D, 0x4D, 0x4D)
DOWN = (0x5E, 0x5E, 0x5E)
ACCENT = (0x2F, 0x8F, 0xE0)
GLYPH = (0xE6, 0xE6, 0xE6)
CLOSE_HOVER = (0xD9, 0x44, 0x3A)
CLOSE_DOWN = (0xB0, 0x30, 0x28)
# Where the buttons sit on the 41-pixel top bar, so that their normal rows carry the bar's own shading.
MENU_TOP = 6
SMALL_TOP = 8
SIZE_TOP = 9
SS = 4  # subsamples per axis


def shade(rgb, d):
    return tuple(max(0, min(255, c + d)) for c in rgb)


def bar_row(y, base=BAR):
    """The top bar's colour in its row y (the bar's background picture is shaded the same way)."""
    if y == 0:
        return shade(base, 28)
    if y == BAR_HEIGHT - 1:
        return shade(base, -22)
    return shade(base, round(10 - 18 * (y - 1) / (BAR_HEIGHT - 3)))


BAR_RIGHT = shade(BAR, -10)  # the darker right end behind the window buttons


class Canvas:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [list(colour) for _ in range(w * h)]

    def bar(self, top, rows, bar_top, base=BAR):
        """Rows top..top+rows-1 in the bar's shading, as the bar shows it from its row bar_top on."""
        for i in range(rows):
            self.rect(0, top + i, self.w, top + i + 1, bar_row(bar_top + i, base))

    def rect(self, x0, y0, x1, y1, colour):
        """Fills whole pixels x0..x1-1, y0..y1-1."""
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y * self.w + x] = list(colour)

    def shape(self, sdf, box, colour, alpha=1.0):
        """Blends colour where the signed distance sdf(x, y) is at most 0, anti-aliased by subsampling."""
        x0, y0, x1, y1 = box
        for y in range(max(0, int(math.floor(y0))), min(self.h, int(math.ceil(y1)) + 1)):
            for x in range(max(0, int(math.floor(x0))), min(self.w, int(math.ceil(x1)) + 1)):
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if sdf(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS) <= 0:
                            hits += 1
                if hits:
                    a = alpha * hits / (SS * SS)
                    p = self.px[y * self.w + x]
                    for c in range(3):
                        p[c] = p[c] * (1 - a) + colour[c] * a

    def paste(self, other, dx, dy):
        for y in range(other.h):
            for x in range(other.w):
                if 0 <= x + dx < self.w and 0 <= y + dy < self.h:
                    self.px[(y + dy) * self.w + x + dx] = list(other.px[y * other.w + x])

    def save(self, name):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                raw.extend(max(0, min(255, int(round(c)))) for c in self.px[y * self.w + x])
        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        png += chunk(b"IEND", b"")
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(png)


def round_rect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        out = math.hypot(max(qx, 0), max(qy, 0))
        return out + min(max(qx, qy), 0) - r
    return sdf, (x0, y0, x1, y1)


def ring(cx, cy, r, width):
    def sdf(x, y):
        return abs(math.hypot(x - cx, y - cy) - r) - width / 2
    return sdf, (cx - r - width, cy - r - width, cx + r + width, cy + r + width)


def disc(cx, cy, r):
    def sdf(x, y):
        return math.hypot(x - cx, y - cy) - r
    return sdf, (cx - r, cy - r, cx + r, cy + r)


def segment(ax, ay, bx, by, width):
    def sdf(x, y):
        px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - dx * t, py - dy * t) - width / 2
    return sdf, (min(ax, bx) - width, min(ay, by) - width, max(ax, bx) + width, max(ay, by) + width)


def arc(cx, cy, r, width, a0, a1):
    """Ring part between the angles a0 and a1 (degrees, counter-clockwise from +x, y up)."""
    def sdf(x, y):
        ang = math.degrees(math.atan2(cy - y, x - cx)) % 360
        lo, hi = a0 % 360, a1 % 360
        inside = lo <= ang <= hi if lo <= hi else (ang >= lo or ang <= hi)
        if not inside:
            return 1.0
        return abs(math.hypot(x - cx, y - cy) - r) - width / 2
    return sdf, (cx - r - width, cy - r - width, cx + r + width, cy + r + width)


def strip(w, rh, rows):
    """Three rows drawn by rows[i](canvas, top) on one canvas."""
    c = Canvas(w, rh * 3, BAR)
    for i, draw in enumerate(rows):
        draw(c, i * rh)
    return c


def menu_tab():
    w, rh = 76, 30
    def normal(c, t):
        c.bar(t, rh, MENU_TOP)
    def hover(c, t):
        normal(c, t)
        c.shape(*round_rect(1, t + 1, w - 1, t + rh - 1, 5), HOVER)
    def down(c, t):
        normal(c, t)
        c.shape(*round_rect(1, t + 1, w - 1, t + rh - 1, 5), DOWN)
        c.rect(8, t + rh - 4, w - 8, t + rh - 2, ACCENT)
    return strip(w, rh, [normal, hover, down])


def menu_small():
    w, rh = 40, 26
    def back(c, t):
        c.bar(t, rh, SMALL_TOP)
    def normal(c, t):
        back(c, t)
        sdf_out, box = round_rect(1, t + 2, w - 1, t + rh - 2, 6)
        sdf_in, _ = round_rect(2, t + 3, w - 2, t + rh - 3, 5)
        c.shape(lambda x, y: max(sdf_out(x, y), -sdf_in(x, y)), box, (0x80, 0x80, 0x80))
    def hover(c, t):
        back(c, t)
        c.shape(*round_rect(1, t + 2, w - 1, t + rh - 2, 6), HOVER)
    def down(c, t):
        back(c, t)
        c.shape(*round_rect(1, t + 2, w - 1, t + rh - 2, 6), ACCENT)
    return strip(w, rh, [normal, hover, down])


def help_button():
    w, rh = 26, 26
    def glyph(c, t, back, fore):
        c.bar(t, rh, SMALL_TOP)
        if back:
            c.shape(*disc(13, t + 13, 11), back)
        c.shape(*ring(13, t + 13, 10, 1.6), fore)
        c.shape(*arc(13, t + 10.5, 3.6, 1.8, -90, 180), fore)
        c.shape(*segment(13, t + 14.1, 13, t + 15.6, 1.8), fore)
        c.shape(*disc(13, t + 18.6, 1.1), fore)
    return strip(w, rh, [lambda c, t: glyph(c, t, None, GLYPH), lambda c, t: glyph(c, t, HOVER, GLYPH),
                         lambda c, t: glyph(c, t, ACCENT, (255, 255, 255))])


def size_button(kind):
    w = rh = 22
    def outline(c, x0, y0, x1, y1, fore):
        sdf_out, box = round_rect(x0, y0, x1, y1, 0.5)
        sdf_in, _ = round_rect(x0 + 1.4, y0 + 1.4, x1 - 1.4, y1 - 1.4, 0.1)
        c.shape(lambda x, y: max(sdf_out(x, y), -sdf_in(x, y)), box, fore)
    def glyph(c, t, fore, bg):
        if kind == "min":
            c.shape(*segment(6.5, t + 15, 15.5, t + 15, 1.4), fore)
        elif kind == "max":
            outline(c, 6, t + 6, 16, t + 16, fore)
        elif kind == "normal":
            outline(c, 8.5, t + 5.5, 16.5, t + 13.5, fore)
            c.shape(*round_rect(5.5, t + 8.5, 13.5, t + 16.5, 0.5), bg)
            outline(c, 5.5, t + 8.5, 13.5, t + 16.5, fore)
        else:
            c.shape(*segment(7, t + 7, 15, t + 15, 1.5), fore)
            c.shape(*segment(15, t + 7, 7, t + 15, 1.5), fore)
    hover = CLOSE_HOVER if kind == "close" else HOVER
    down = CLOSE_DOWN if kind == "close" else DOWN
    def row(back):
        def draw(c, t):
            c.bar(t, rh, SIZE_TOP, BAR_RIGHT)
            if back:
                c.shape(*round_rect(0, t, w, t + rh, 3), back)
            glyph(c, t, GLYPH if back is None else (255, 255, 255), back or bar_row(SIZE_TOP + 12, BAR_RIGHT))
        return draw
    return strip(w, rh, [row(None), row(hover), row(down)])


def question_button(w, rh, normal, hover, down):
    """A button of the yes/no questions: a rounded face on the questions' white background."""
    def row(face):
        def draw(c, t):
            c.rect(0, t, w, t + rh, (255, 255, 255))
            c.shape(*round_rect(0.5, t + 0.5, w - 0.5, t + rh - 0.5, 5), face)
        return draw
    return strip(w, rh, [row(normal), row(hover), row(down)])


def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def prog_back(w, h):
    c = Canvas(w, h, (0xD6, 0xD6, 0xD6))
    for y in range(1, h - 1):
        c.rect(1, y, w - 1, y + 1, lerp((0xC6, 0xC6, 0xC6), (0xE4, 0xE4, 0xE4), y / (h - 1)))
    border = (0x9A, 0x9A, 0x9A)
    c.rect(0, 0, w, 1, border)
    c.rect(0, h - 1, w, h, border)
    c.rect(0, 0, 1, h, border)
    c.rect(w - 1, 0, w, h, border)
    return c


def prog_bar(w, h):
    c = Canvas(w, h, (0x5A, 0xA6, 0xEA))
    for y in range(1, h - 1):
        c.rect(1, y, w - 1, y + 1, lerp((0x9C, 0xCC, 0xF6), (0x4C, 0x98, 0xE0), y / (h - 1)))
    border = (0x2F, 0x7A, 0xC4)
    c.rect(0, 0, w, 1, border)
    c.rect(0, h - 1, w, h, border)
    c.rect(0, 0, 1, h, border)
    c.rect(w - 1, 0, w, h, border)
    return c


def busy(frames=34, w=48, fh=25):
    """Five dots; a bright wave runs from left to right once per loop."""
    c = Canvas(w, fh * frames, (0xFF, 0xFF, 0xFF))
    for f in range(frames):
        phase = f / frames
        for i in range(5):
            cx = 8 + i * 8
            d = (phase * 7 - i) % 7
            k = max(0.0, 1 - abs(d - 1.5) / 1.5) if d < 3 else 0.0
            r = 2.2 + 1.3 * k
            colour = lerp((0xC8, 0xD8, 0xE8), ACCENT, k)
            c.shape(*disc(cx, f * fh + 12.5, r), colour)
    return c


def main():
    pictures = {
        "Btn_Menu_Tab.png": menu_tab(),
        "Btn_Menu_Small.png": menu_small(),
        "Btn_Menu_Help.png": help_button(),
        "Btn_Size_Minimize.png": size_button("min"),
        "Btn_Size_Maximize.png": size_button("max"),
        "Btn_Size_Normal.png": size_button("normal"),
        "Btn_Size_Close.png": size_button("close"),
        "Prog_Back_400.png": prog_back(400, 16),
        "Prog_Bar_400.png": prog_bar(400, 16),
        "Prog_Back_380.png": prog_back(380, 16),
        "Prog_Bar_380.png": prog_bar(380, 16),
        "Ani_Busy.png": busy(),
        "Btn_YN_Yes.png": question_button(51, 34, ACCENT, (0x4C, 0xA2, 0xEA), (0x22, 0x70, 0xB8)),
        "Btn_YN_No.png": question_button(77, 34, (0xE4, 0xE4, 0xE4), (0xEE, 0xEE, 0xEE), (0xC8, 0xC8, 0xC8)),
    }
    for name, canvas in pictures.items():
        canvas.save(name)


if __name__ == "__main__":
    main()
