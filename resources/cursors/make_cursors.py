#!/usr/bin/env python3
"""Draws the program's mouse cursors: 32 x 32 pictures with alpha, black shapes with a white outline, each
carrying its hot spot in a "hotspot" text chunk ("x,y").

Every cursor is a shape made of a few primitives (capsule lines, discs, polygons) given as signed distance
functions; the outline is the same shape grown by 1.5 pixels. The resize arrows are one double arrow turned
in 10-degree steps (000 to 170) plus the two diagonals and the 360 arrow.

Run from anywhere; writes the PNG files next to this script. Standard library only.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
N = 32
SS = 4


def seg(ax, ay, bx, by, r):
    def d(x, y):
        vx, vy, wx, wy = bx - ax, by - ay, x - ax, y - ay
        t = max(0.0, min(1.0, (wx * vx + wy * vy) / (vx * vx + vy * vy or 1)))
        return math.hypot(wx - t * vx, wy - t * vy) - r

    return d


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, w):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - w


def poly(pts):
    def d(x, y):
        inside = False
        best = 1e9
        for i in range(len(pts)):
            (ax, ay), (bx, by) = pts[i], pts[(i + 1) % len(pts)]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                inside = not inside
            best = min(best, seg(ax, ay, bx, by, 0)(x, y))
        return -best if inside else best

    return d


def union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def box(x0, y0, x1, y1):
    return poly([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])


def render(shape, name, hot):
    px = []
    for y in range(N):
        for x in range(N):
            ink = out = 0
            for sy in range(SS):
                for sx in range(SS):
                    d = shape(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS)
                    ink += d <= 0
                    out += d <= 1.5
            a_ink, a_out = ink / SS**2, out / SS**2
            grey = round(255 * (1 - a_ink / a_out)) if a_out else 0
            px.append((grey, grey, grey, round(255 * a_out)))
    raw = bytearray()
    for y in range(N):
        raw.append(0)
        for x in range(N):
            raw += bytes(px[y * N + x])

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0))
    png += chunk(b"tEXt", b"hotspot\0" + f"{hot[0]},{hot[1]}".encode())
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, name + ".png"), "wb") as f:
        f.write(png)


def arrow(scale=1.0, ox=1.5, oy=1.5):
    pts = [(0, 0), (0, 16), (4, 12.5), (7, 19), (9.5, 18), (6.6, 11.6), (11.5, 11.5)]
    return poly([(ox + x * scale, oy + y * scale) for x, y in pts])


def badge_plus(cx, cy):
    return union(seg(cx - 4, cy, cx + 4, cy, 1), seg(cx, cy - 4, cx, cy + 4, 1))


def badge_minus(cx, cy):
    return seg(cx - 4, cy, cx + 4, cy, 1)


def badge_x(cx, cy):
    return union(seg(cx - 3, cy - 3, cx + 3, cy + 3, 1), seg(cx - 3, cy + 3, cx + 3, cy - 3, 1))


def badge_no(cx, cy):
    return union(ring(cx, cy, 4.5, 0.9), seg(cx - 3, cy + 3, cx + 3, cy - 3, 0.9))


def lock(cx, cy):
    return union(box(cx - 4, cy - 1, cx + 4, cy + 5), ring(cx, cy - 2, 2.8, 0.8))


def hand(closed):
    fingers = [] if closed else [seg(x, 4 + abs(x - 15) * 0.4, x, 15, 1.6) for x in (10, 13.5, 17, 20.5)]
    knuckles = [seg(x, 12, x, 15, 1.6) for x in (10, 13.5, 17, 20.5)] if closed else []
    thumb = seg(6, 15, 9.5, 19, 1.7)
    palm = poly([(8.4, 14), (22, 14), (22, 22), (18, 27), (11, 27), (8.4, 21)])
    return union(palm, thumb, *fingers, *knuckles)


def magnifier(sign):
    glass = union(ring(12, 12, 7, 1.2), seg(17, 17, 25, 25, 2.0))
    return union(glass, sign(12, 12))


def double_arrow(angle):
    a = math.radians(angle)
    c, s = math.cos(a), math.sin(a)

    def rot(x, y):
        return (16 + x * c - y * s, 16 + x * s + y * c)

    head1 = poly([rot(12, 0), rot(6, -5), rot(6, 5)])
    head2 = poly([rot(-12, 0), rot(-6, -5), rot(-6, 5)])
    return union(head1, head2, seg(*rot(-7, 0), *rot(7, 0), 1.3))


def four_way():
    parts = [seg(5, 16, 27, 16, 1.1), seg(16, 5, 16, 27, 1.1)]
    for ang in (0, 90, 180, 270):
        a = math.radians(ang)
        c, s = math.cos(a), math.sin(a)
        tip = (16 + 12 * c, 16 + 12 * s)
        b1 = (16 + 8 * c - 3.5 * s, 16 + 8 * s + 3.5 * c)
        b2 = (16 + 8 * c + 3.5 * s, 16 + 8 * s - 3.5 * c)
        parts.append(poly([tip, b1, b2]))
    return union(*parts)


def rotate_arc():
    """Three quarters of a ring, open at the top left, with an arrow head at its top end."""
    head = poly([(16, 3), (21, 7), (16, 11)])
    return union(lambda x, y: ring(16, 16, 9, 1.2)(x, y) if not (x < 15 and y < 15) else 1, head)


def pen():
    return union(poly([(3, 29), (5, 22), (22, 5), (27, 10), (10, 27)]))


def dropper():
    return union(seg(4, 28, 17, 15, 1.6), poly([(15, 11), (21, 17), (27, 11), (21, 5)]))


def eraser():
    return poly([(4, 22), (16, 8), (26, 16), (14, 28), (8, 28)])


def bucket():
    return union(poly([(6, 14), (16, 6), (26, 16), (16, 26)]), disc(27, 24, 2.5))


def ibeam():
    return union(seg(16, 6, 16, 26, 1.0), seg(12, 5, 20, 5, 1.0), seg(12, 27, 20, 27, 1.0))


def ruler():
    parts = [box(3, 11, 29, 21)]
    return union(*parts)


def page_arrow(left):
    d = -1 if left else 1
    return union(poly([(16 + 11 * d, 16), (16 + 2 * d, 7), (16 + 2 * d, 25)]), box(min(16 - 9 * d, 16 + 2 * d), 13, max(16 - 9 * d, 16 + 2 * d), 19))


def hint():
    return union(arrow(), ring(22, 22, 6, 1.1), seg(20.5, 20, 22, 19, 0.8), disc(22, 25.5, 1.0))


CURSORS = [
    ("Cur_Default_Black", arrow(), (2, 2)),
    ("Cur_Default_Black32", arrow(1.45), (2, 2)),
    ("Cur_Default_Small", arrow(0.75), (2, 2)),
    ("Cur_Default_Hand", union(arrow(), disc(22, 23, 4.5)), (2, 2)),
    ("Cur_Hand", hand(False), (14, 6)),
    ("Cur_HandGrab", hand(True), (14, 14)),
    ("Cur_Hint", hint(), (2, 2)),
    ("Cur_Zoom_In", magnifier(badge_plus), (12, 12)),
    ("Cur_Zoom_Out", magnifier(badge_minus), (12, 12)),
    ("Cur_Doc_Ruler", union(seg(16, 3, 16, 29, 0.8), seg(3, 16, 29, 16, 0.8)), (16, 16)),
    ("Cur_Page_Left", page_arrow(True), (5, 16)),
    ("Cur_Page_Right", page_arrow(False), (27, 16)),
    ("Cur_Draw_Pen", pen(), (3, 29)),
    ("Cur_Draw_Spoid", dropper(), (4, 28)),
    ("Cur_Draw_Erase", eraser(), (6, 26)),
    ("Cur_Draw_Fill", bucket(), (27, 26)),
    ("Cur_Doc_Move", four_way(), (16, 16)),
    ("Cur_Doc_Drag", hand(True), (14, 14)),
    ("Cur_Doc_Text", ibeam(), (16, 16)),
    ("Cur_Txt_Lock", union(ibeam(), lock(25, 24)), (16, 16)),
    ("Cur_Txt_Lock_No", union(ibeam(), badge_no(25, 24)), (16, 16)),
    ("Cur_Path_Add", union(arrow(), badge_plus(23, 23)), (2, 2)),
    ("Cur_Path_Close", union(arrow(), ring(23, 23, 3.5, 1.0)), (2, 2)),
    ("Cur_Path_Delete", union(arrow(), badge_minus(23, 23)), (2, 2)),
    ("Cur_Path_Move", union(arrow(), box(20, 20, 26, 26)), (2, 2)),
    ("Cur_Path_Start", union(arrow(), disc(23, 23, 3.2)), (2, 2)),
    ("Cur_Path_Toggle", union(arrow(), poly([(23, 18), (28, 23), (23, 28), (18, 23)])), (2, 2)),
    ("Cur_Obj_Move", union(arrow(0.8), four_way()), (2, 2)),
    ("Cur_Obj_Property", union(arrow(), badge_x(23, 23)), (2, 2)),
    ("Cur_Obj_Rotate", rotate_arc(), (16, 16)),
    ("Cur_Obj_Lock", union(arrow(), lock(23, 23)), (2, 2)),
    ("Cur_Obj_Lock_No", union(arrow(), badge_no(23, 23)), (2, 2)),
]


if __name__ == "__main__":
    for name, shape, hot in CURSORS:
        render(shape, name, hot)
    for k in range(18):
        render(double_arrow(k * 10), "Cur_Obj_Resize_%03d" % (k * 10), (16, 16))
    render(double_arrow(0), "Cur_Obj_Resize_360", (16, 16))
    render(double_arrow(45), "Cur_Obj_Resize_045", (16, 16))
    render(double_arrow(135), "Cur_Obj_Resize_135", (16, 16))
