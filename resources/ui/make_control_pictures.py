#!/usr/bin/env python3
"""Draws the pictures of the small drawn controls: the two sliders, the spin arrows, the knob and the
picker buttons.

State pictures are strips of equal rows stacked vertically (normal, hover, pressed; a bar has its filled
row above its empty row). Everything is flat shapes in the program's colours with anti-aliased edges;
pictures that the controls blend over their background carry an alpha channel.

Run from anywhere; writes the PNG files into controls/ next to this script. Standard library only.
"""
import math
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "controls")
SS = 4

ACCENT = (0x3F, 0x64, 0xCA)  # the value text colour of the zoom slider, as red, green, blue
TRACK = (0xD5, 0xD9, 0xE0)
PANEL = (0xF4, 0xF4, 0xF4)
DARK = (0x50, 0x50, 0x50)
KNOB = [(0xFF, 0xFF, 0xFF), (0xE8, 0xF0, 0xFF), (0xC8, 0xD8, 0xF5)]
EDGE = [(0x8A, 0x8A, 0x8A), (0x3F, 0x64, 0xCA), (0x2A, 0x48, 0x9A)]


class Canvas:
    def __init__(self, w, h, colour=(0, 0, 0), alpha=0.0):
        self.w, self.h = w, h
        self.px = [[colour[0], colour[1], colour[2], alpha] for _ in range(w * h)]

    def rect(self, x0, y0, x1, y1, colour, alpha=1.0):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y * self.w + x] = [colour[0], colour[1], colour[2], alpha]

    def shape(self, sdf, box, colour, alpha=1.0):
        """Composites colour over the pixels where sdf(x, y) <= 0, anti-aliased by subsampling."""
        x0, y0, x1, y1 = box
        for y in range(max(0, int(math.floor(y0))), min(self.h, int(math.ceil(y1)) + 1)):
            for x in range(max(0, int(math.floor(x0))), min(self.w, int(math.ceil(x1)) + 1)):
                hits = sum(
                    1
                    for sy in range(SS)
                    for sx in range(SS)
                    if sdf(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS) <= 0
                )
                if not hits:
                    continue
                a = alpha * hits / (SS * SS)
                p = self.px[y * self.w + x]
                out_a = a + p[3] * (1 - a)
                for c in range(3):
                    p[c] = (colour[c] * a + p[c] * p[3] * (1 - a)) / out_a if out_a > 0 else 0
                p[3] = out_a

    def save(self, name):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                p = self.px[y * self.w + x]
                raw += bytes(max(0, min(255, round(v))) for v in p[:3])
                raw.append(max(0, min(255, round(p[3] * 255))))

        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
        with open(os.path.join(HERE, name + ".png"), "wb") as f:
            f.write(png)


def round_rect(x0, y0, x1, y1, r):
    def sdf(x, y):
        dx = max(x0 + r - x, 0, x - (x1 - r))
        dy = max(y0 + r - y, 0, y - (y1 - r))
        return math.hypot(dx, dy) - r

    return sdf, (x0, y0, x1, y1)


def circle(cx, cy, r):
    return (lambda x, y: math.hypot(x - cx, y - cy) - r), (cx - r, cy - r, cx + r, cy + r)


def triangle(pts):
    def sdf(x, y):
        inside = True
        for i in range(3):
            (ax, ay), (bx, by) = pts[i], pts[(i + 1) % 3]
            if (bx - ax) * (y - ay) - (by - ay) * (x - ax) < 0:
                inside = False
        return -1 if inside else 1

    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    return sdf, (min(xs), min(ys), max(xs), max(ys))


def strip(w, rows, row_h, draw_row, alpha=0.0):
    c = Canvas(w, rows * row_h, alpha=alpha)
    for i in range(rows):
        draw_row(c, i, i * row_h)
    return c


def knob_rows(w, row_h):
    def draw(c, i, top):
        sdf, box = round_rect(0.5, top + 0.5, w - 0.5, top + row_h - 0.5, min(w, row_h) / 2 - 0.5)
        c.shape(sdf, box, EDGE[i])
        sdf, box = round_rect(1.5, top + 1.5, w - 1.5, top + row_h - 1.5, min(w, row_h) / 2 - 1.5)
        c.shape(sdf, box, KNOB[i])

    return strip(w, 3, row_h, draw)


def bar(w, row_h):
    def draw(c, i, top):
        colour = ACCENT if i == 0 else TRACK
        sdf, box = round_rect(0, top + 1, w, top + row_h - 1, (row_h - 2) / 2)
        c.shape(sdf, box, colour)

    return strip(w, 2, row_h, draw)


def step_button(pointing_left):
    def draw(c, i, top):
        sdf, box = circle(7, top + 7, 6.5)
        c.shape(sdf, box, EDGE[i])
        sdf, box = circle(7, top + 7, 5.5)
        c.shape(sdf, box, KNOB[i])
        if pointing_left:
            pts = [(4.5, top + 7), (8.5, top + 4), (8.5, top + 10)]
        else:
            pts = [(9.5, top + 7), (5.5, top + 4), (5.5, top + 10)]
        sdf, box = triangle(pts)
        c.shape(sdf, box, EDGE[i])

    return strip(14, 3, 14, draw)


def zoom_pictures():
    title = Canvas(72, 13)
    # A magnifier: ring, handle, and the plus of zooming in.
    for r, col in ((5.5, DARK), (4.0, None)):
        sdf, box = circle(6.5, 6.0, r)
        if col:
            title.shape(sdf, box, col)
        else:
            title.shape(sdf, box, PANEL)
    title.shape(lambda x, y: abs((x - y) - 4) / 1.4 - 1.0 if 9 < x < 13.5 else 1, (9, 8, 14, 13), DARK)
    title.rect(4, 5, 9, 7, DARK)
    title.rect(6, 3, 7, 9, DARK)
    title.shape(*round_rect(18, 5, 70, 8, 1.5), TRACK)
    title.save("TBB_Title")
    bar(115, 6).save("TBB_Bar")
    knob_rows(14, 14).save("TBB_Ctl")

    def fit_row(c, i, top):
        fill = [(0xF0, 0xF0, 0xF0), (0xE0, 0xE8, 0xFA), (0xC8, 0xD8, 0xF5)][i]
        c.shape(*round_rect(0.5, top + 2.5, 81.5, top + 20.5, 4), EDGE[i])
        c.shape(*round_rect(1.5, top + 3.5, 80.5, top + 19.5, 3), fill)
        # Four corner marks of a frame fitted to the window.
        for (x, y, dx, dy) in ((8, top + 6, 1, 1), (20, top + 6, -1, 1), (8, top + 17, 1, -1), (20, top + 17, -1, -1)):
            c.rect(min(x, x + 4 * dx), y if dy > 0 else y - 1, max(x, x + 4 * dx) + 1, (y if dy > 0 else y - 1) + 1, DARK)
            c.rect(x, min(y, y + 4 * dy), x + 1, max(y, y + 4 * dy), DARK)
        c.rect(30, top + 11, 74, top + 12, DARK)

    strip(82, 3, 23, fit_row).save("TBB_Fit")


def property_slider_pictures():
    back = Canvas(201, 28, PANEL, 1.0)
    back.shape(*round_rect(0.5, 0.5, 200.5, 27.5, 5), (0xE4, 0xE4, 0xE4))
    back.shape(*round_rect(1.5, 1.5, 199.5, 26.5, 4), PANEL)
    back.save("TraceBarEx_Btn_Back")
    bar(136, 5).save("TraceBarEx_Btn_Bar")
    knob_rows(11, 12).save("TraceBarEx_Btn_Ctl")
    step_button(True).save("TraceBarEx_Btn_Left")
    step_button(False).save("TraceBarEx_Btn_Right")
    hint = Canvas(35, 20)
    hint.shape(*round_rect(0, 0, 35, 20, 5), (0, 0, 0))
    hint.save("TraceBarEx_Hint")


def spin_arrows():
    for name, up, colour in (
        ("SpinNum_Up_DarkSky", True, (0x84, 0xC7, 0xEB)),
        ("SpinNum_Up_LightSky", True, (0x09, 0x94, 0xD5)),
        ("SpinNum_Dn_DarkSky", False, (0x84, 0xC7, 0xEB)),
        ("SpinNum_Dn_LightSky", False, (0x09, 0x94, 0xD5)),
    ):
        c = Canvas(5, 3, (0xFF, 0xFF, 0xFF), 1.0)
        rows = [(2, 3), (1, 4), (0, 5)] if up else [(0, 5), (1, 4), (2, 3)]
        for y, (x0, x1) in enumerate(rows):
            c.rect(x0, y, x1, y + 1, colour)
        c.save(name)


def knob_pictures():
    back = Canvas(55, 55, PANEL, 1.0)
    back.shape(*circle(27.5, 27.5, 26.5), (0xB8, 0xB8, 0xB8))
    back.shape(*circle(27.5, 27.5, 25), (0xFA, 0xFA, 0xFA))
    back.shape(*circle(27.5, 27.5, 14), (0xEE, 0xEE, 0xEE))
    for k in range(24):  # ticks every 15 degrees
        a = math.radians(k * 15)
        cx, cy = 27.5 + 23 * math.cos(a), 27.5 + 23 * math.sin(a)
        back.shape(*circle(cx, cy, 0.8), (0x9A, 0x9A, 0x9A))
    back.save("KnobBack")
    marker = Canvas(8, 24, PANEL, 1.0)
    for i, col in enumerate((EDGE[2], EDGE[1], (0xB0, 0xB0, 0xB0))):
        marker.rect(0, i * 8, 8, i * 8 + 8, (0xFA, 0xFA, 0xFA))
        marker.shape(*circle(4, i * 8 + 4, 3.2), col)
    marker.save("KnobBtn")


def picker_face(w, rows_h, draw_inside):
    def draw(c, i, top):
        edge = [(0xC8, 0xC8, 0xC8), (0x8C, 0xA8, 0xE0), (0x3F, 0x64, 0xCA)][i]
        fill = [(0xFF, 0xFF, 0xFF), (0xF2, 0xF6, 0xFF), (0xE4, 0xEC, 0xFC)][i]
        c.rect(0, top, w, top + rows_h, (0xFF, 0xFF, 0xFF))
        c.shape(*round_rect(0.5, top + 0.5, w - 0.5, top + rows_h - 0.5, 3), edge)
        c.shape(*round_rect(1.5, top + 1.5, w - 1.5, top + rows_h - 1.5, 2), fill)
        # The drop-down arrow at the right end.
        ax = w - 10
        c.shape(*triangle([(ax - 3.5, top + rows_h / 2 - 2), (ax + 3.5, top + rows_h / 2 - 2), (ax, top + rows_h / 2 + 2)]), DARK)
        if draw_inside:
            draw_inside(c, top)

    return strip(w, 3, rows_h, draw, alpha=1.0)


def letter_a(c, top):
    # A plain capital A above the colour bar that the button paints at rows 17..19.
    c.shape(lambda x, y: abs(x - 15 - (y - top - 3.5) * -0.45) - 0.9 if top + 3 <= y <= top + 15 else 1, (9, top + 3, 16, top + 15), DARK)
    c.shape(lambda x, y: abs(x - 15 - (y - top - 3.5) * 0.45) - 0.9 if top + 3 <= y <= top + 15 else 1, (14, top + 3, 21, top + 15), DARK)
    c.rect(12, top + 11, 19, top + 12, DARK)


def picker_pictures():
    picker_face(110, 28, None).save("PickerList_Base")
    picker_face(57, 25, letter_a).save("PickerColor_TextL")
    picker_face(45, 25, letter_a).save("PickerColor_TextS")
    picker_face(45, 25, letter_a).save("PickerColor_TextS2")
    picker_face(57, 25, None).save("PickerColor_SolidL")
    picker_face(38, 25, None).save("PickerColor_SolidS")
    picker_face(38, 25, None).save("PickerColor_GuideS")


def radio_and_check_strips():
    """Seven-frame strips (unchecked, hover, pressed, checked, hover, pressed, disabled) of 13 x 13 marks
    centred in 16 x 16 frames, for the option buttons of the dialogs."""
    for name, radio in (("BtnXP_Radio", True), ("BtnXP_Check", False)):
        def draw(c, i, top, radio=radio):
            checked = i in (3, 4, 5)
            disabled = i == 6
            edge = (0xA0, 0xA0, 0xA0) if disabled else [EDGE[0], EDGE[1], EDGE[2]][i % 3]
            fill = (0xEE, 0xEE, 0xEE) if disabled else KNOB[i % 3]
            c.rect(0, top, 16, top + 16, (0xFF, 0xFF, 0xFF))
            if radio:
                c.shape(*circle(8, top + 8, 6.5), edge)
                c.shape(*circle(8, top + 8, 5.5), fill)
                if checked:
                    c.shape(*circle(8, top + 8, 3), ACCENT)
            else:
                c.shape(*round_rect(1.5, top + 1.5, 14.5, top + 14.5, 2), edge)
                c.shape(*round_rect(2.5, top + 2.5, 13.5, top + 13.5, 1), fill)
                if checked:
                    c.shape(lambda x, y: abs((y - top) - (x * -1 + 19)) / 1.4 - 1.1 if 6.5 <= x <= 12.5 else 1, (6, top + 3, 13, top + 13), ACCENT)
                    c.shape(lambda x, y: abs((y - top) - (x + 3.5)) / 1.4 - 1.1 if 3.5 <= x <= 6.8 else 1, (3, top + 6, 7, top + 11), ACCENT)

        strip(16, 7, 16, draw, alpha=1.0).save(name)


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    zoom_pictures()
    property_slider_pictures()
    spin_arrows()
    knob_pictures()
    picker_pictures()
    radio_and_check_strips()
