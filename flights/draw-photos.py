#!/usr/bin/env python3
"""Draws the sample rally's photos as small PNG pictures, with nothing but
the standard library: the en-route photos 21, 35 and 42 and the checkpoint
photos of TP1, TP3 and FP, each a simple scene seen from the air at an
angle. Run it from anywhere; it writes into flights/photos/.

    python3 flights/draw-photos.py
"""
import math
import os
import struct
import zlib

W, H = 360, 270
SS = 2  # drawn at twice the size, then averaged: smooth edges


class Canvas:
    def __init__(self, sky, ground, horizon):
        self.w, self.h = W * SS, H * SS
        self.px = bytearray(self.w * self.h * 3)
        self.rect(0, 0, W, horizon, sky)
        self.rect(0, horizon, W, H, ground)

    def _set(self, x, y, c):
        i = (y * self.w + x) * 3
        self.px[i:i + 3] = bytes(c)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, int(y0 * SS)), min(self.h, int(y1 * SS))):
            row = bytes(c) * (min(self.w, int(x1 * SS)) - max(0, int(x0 * SS)))
            i = (y * self.w + max(0, int(x0 * SS))) * 3
            self.px[i:i + len(row)] = row

    def polygon(self, points, c):
        pts = [(x * SS, y * SS) for x, y in points]
        ys = [p[1] for p in pts]
        for y in range(max(0, int(min(ys))), min(self.h, int(max(ys)) + 1)):
            yc = y + 0.5
            xs = []
            for (xa, ya), (xb, yb) in zip(pts, pts[1:] + pts[:1]):
                if (ya <= yc < yb) or (yb <= yc < ya):
                    xs.append(xa + (yc - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(max(0, int(round(a))), min(self.w, int(round(b)))):
                    self._set(x, y, c)

    def ellipse(self, cx, cy, rx, ry, c):
        n = 48
        self.polygon([(cx + rx * math.cos(2 * math.pi * k / n),
                       cy + ry * math.sin(2 * math.pi * k / n)) for k in range(n)], c)

    def band(self, points, width, c):
        """A road or a river: a line of the given width through points."""
        for (xa, ya), (xb, yb) in zip(points, points[1:]):
            dx, dy = xb - xa, yb - ya
            length = math.hypot(dx, dy) or 1
            nx, ny = -dy / length * width / 2, dx / length * width / 2
            self.polygon([(xa + nx, ya + ny), (xb + nx, yb + ny),
                          (xb - nx, yb - ny), (xa - nx, ya - ny)], c)
            self.ellipse(xb, yb, width / 2, width / 2, c)

    def png(self, path):
        rows = []
        for y in range(H):
            row = bytearray([0])
            for x in range(W):
                acc = [0, 0, 0]
                for sy in range(SS):
                    for sx in range(SS):
                        i = ((y * SS + sy) * self.w + x * SS + sx) * 3
                        for k in range(3):
                            acc[k] += self.px[i + k]
                row += bytes(v // (SS * SS) for v in acc)
            rows.append(bytes(row))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
        with open(path, "wb") as f:
            f.write(data)


SKY = (196, 214, 228)
FIELD = (142, 168, 98)
FIELD2 = (168, 178, 104)
WOOD = (70, 104, 58)
ROAD = (120, 118, 112)
ROOF = (168, 72, 52)
WALL = (226, 216, 196)
WATER = (84, 128, 168)
STONE = (186, 176, 160)


def fields(c, horizon):
    """Strips of crops running to the horizon."""
    for k in range(-6, 8):
        x0 = W / 2 + k * 60
        c.polygon([(W / 2 + k * 14, horizon), (W / 2 + (k + 1) * 14, horizon),
                   (x0 + 60, H), (x0, H)], FIELD2 if k % 2 else FIELD)


def wood(c, x, y, w, h):
    c.ellipse(x + w / 2, y + h / 2, w / 2, h / 2, WOOD)


def church():  # photo 21: a village church with its spire
    c = Canvas(SKY, FIELD, 70)
    fields(c, 70)
    wood(c, 10, 62, 120, 22)
    c.band([(0, 200), (360, 170)], 10, ROAD)
    c.polygon([(150, 120), (250, 120), (250, 175), (150, 175)], WALL)
    c.polygon([(145, 122), (200, 92), (255, 122)], ROOF)
    c.polygon([(120, 100), (150, 100), (150, 178), (120, 178)], STONE)
    c.polygon([(116, 102), (135, 30), (154, 102)], (92, 92, 100))
    for x in (165, 190, 215):
        c.rect(x, 135, x + 10, 155, (80, 70, 60))
    return c


def water_tower():  # photo 35: a water tower by a road
    c = Canvas(SKY, FIELD2, 80)
    fields(c, 80)
    wood(c, 230, 70, 130, 26)
    c.band([(40, 270), (200, 80)], 12, ROAD)
    c.rect(200, 120, 216, 200, STONE)
    c.ellipse(208, 200, 22, 6, (150, 142, 130))
    c.ellipse(208, 108, 44, 26, (210, 206, 198))
    c.ellipse(208, 90, 40, 10, (170, 166, 160))
    return c


def bridge():  # photo 42: a stone bridge over a river
    c = Canvas(SKY, FIELD, 60)
    fields(c, 60)
    c.band([(180, 60), (170, 120), (200, 200), (160, 270)], 56, WATER)
    c.band([(0, 160), (360, 150)], 18, STONE)
    for x in (120, 175, 230):
        c.ellipse(x, 170, 16, 9, (60, 92, 128))
    c.band([(0, 156), (360, 146)], 6, ROAD)
    wood(c, 260, 50, 100, 20)
    return c


def farm():  # TP1: a farm at a crossroads
    c = Canvas(SKY, FIELD, 66)
    fields(c, 66)
    c.band([(0, 190), (360, 200)], 10, ROAD)
    c.band([(150, 66), (190, 270)], 9, ROAD)
    c.rect(220, 120, 320, 165, WALL)
    c.polygon([(214, 122), (270, 96), (326, 122)], ROOF)
    c.rect(230, 172, 290, 186, (150, 120, 80))
    c.ellipse(80, 140, 40, 20, (196, 170, 96))
    wood(c, 0, 58, 110, 20)
    return c


def castle():  # TP3: a castle with two round towers
    c = Canvas(SKY, FIELD2, 72)
    fields(c, 72)
    c.band([(0, 240), (120, 200), (360, 210)], 10, ROAD)
    c.rect(110, 110, 260, 185, STONE)
    for x in (100, 270):
        c.rect(x - 16, 86, x + 16, 190, (172, 162, 146))
        c.polygon([(x - 20, 88), (x, 50), (x + 20, 88)], (80, 84, 96))
    c.polygon([(106, 112), (185, 80), (264, 112)], (90, 94, 104))
    for x in range(124, 250, 22):
        c.rect(x, 130, x + 9, 148, (70, 66, 60))
    wood(c, 280, 60, 80, 20)
    return c


def pond():  # FP: a pond beside a road bend
    c = Canvas(SKY, FIELD, 64)
    fields(c, 64)
    c.ellipse(150, 170, 90, 40, WATER)
    c.ellipse(130, 160, 30, 10, (120, 160, 196))
    c.band([(360, 120), (280, 150), (260, 270)], 11, ROAD)
    wood(c, 20, 56, 140, 22)
    c.rect(300, 190, 340, 215, WALL)
    c.polygon([(296, 192), (320, 178), (344, 192)], ROOF)
    return c


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "photos")
    os.makedirs(here, exist_ok=True)
    for name, scene in (("21", church), ("35", water_tower), ("42", bridge),
                        ("TP1", farm), ("TP3", castle), ("FP", pond)):
        scene().png(os.path.join(here, name + ".png"))


if __name__ == "__main__":
    main()
