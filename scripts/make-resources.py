#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the program's pictures into resources/: the application icon (a blue
"M") as SVG and PNGs, the hand pointer HAND-M.CUR and the drag pointer
drag.ico. Standard library only, so the outputs can be regenerated anywhere
and are byte-for-byte reproducible; the outputs are committed.

    python3 scripts/make-resources.py [resources-dir]
"""
import math
import os
import struct
import sys
import zlib

# The accent blue that the skin (resources/x/o.cjs) uses as well.
BLUE_TOP = (0x3A, 0x7B, 0xEA)
BLUE_BOTTOM = (0x14, 0x47, 0xB0)
BLUE_RING = (0x1F, 0x5F, 0xD1)

# --------------------------------------------------------------------------
# Shapes as signed distance functions (negative inside), evaluated per pixel
# centre; an edge pixel gets the covered fraction, which anti-aliases at every
# size without supersampling.


def sd_round_rect(px, py, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - r


def sd_capsule(px, py, ax, ay, bx, by, r):
    vx, vy = bx - ax, by - ay
    wx, wy = px - ax, py - ay
    t = max(0.0, min(1.0, (wx * vx + wy * vy) / (vx * vx + vy * vy or 1.0)))
    return math.hypot(wx - vx * t, wy - vy * t) - r


def sd_polygon(px, py, pts):
    d = float("inf")
    inside = False
    n = len(pts)
    for i in range(n):
        ax, ay = pts[i]
        bx, by = pts[(i + 1) % n]
        vx, vy = bx - ax, by - ay
        wx, wy = px - ax, py - ay
        t = max(0.0, min(1.0, (wx * vx + wy * vy) / (vx * vx + vy * vy)))
        d = min(d, math.hypot(wx - vx * t, wy - vy * t))
        if (ay > py) != (by > py) and px < ax + (py - ay) * vx / vy:
            inside = not inside
    return -d if inside else d


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]  # premultiplied RGBA, 0..1

    def fill(self, sdf, color, unit=1.0, alpha=1.0):
        """Paints colour over everything where sdf (in drawing units) is
        negative; unit is the size of one pixel in drawing units. colour is
        an (r, g, b) tuple or a function of the pixel's y in 0..1."""
        n = self.size
        for y in range(n):
            fy = (y + 0.5) / n
            c = color(fy) if callable(color) else color
            r, g, b = (v / 255.0 for v in c)
            for x in range(n):
                d = sdf((x + 0.5) * unit, (y + 0.5) * unit) / unit
                cov = min(1.0, max(0.0, 0.5 - d)) * alpha
                if cov <= 0.0:
                    continue
                p = self.px[y * n + x]
                k = 1.0 - cov
                p[0] = r * cov + p[0] * k
                p[1] = g * cov + p[1] * k
                p[2] = b * cov + p[2] * k
                p[3] = cov + p[3] * k

    def rgba_rows(self):
        """Rows of straight (not premultiplied) 8-bit RGBA, top to bottom."""
        rows = []
        n = self.size
        for y in range(n):
            row = bytearray()
            for x in range(n):
                r, g, b, a = self.px[y * n + x]
                if a <= 0.0:
                    row += b"\0\0\0\0"
                else:
                    row += bytes(min(255, round(v / a * 255)) for v in (r, g, b))
                    row.append(min(255, round(a * 255)))
            rows.append(bytes(row))
        return rows


def png_bytes(rows, size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico_bytes(rows, size, cursor_hotspot=None):
    """An ICO (type 1) or, with a hotspot, a CUR (type 2) holding one 32-bit
    BMP image with its AND mask: the classic layout that every reader
    understands, including Qt's ico plug-in."""
    xor = bytearray()
    for r in reversed(rows):  # bottom-up
        for x in range(size):
            red, green, blue, a = r[4 * x:4 * x + 4]
            xor += bytes((blue, green, red, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for r in reversed(rows):
        line = bytearray(mask_stride)
        for x in range(size):
            if r[4 * x + 3] == 0:  # transparent where nothing is drawn
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + bytes(mask)
    kind = 2 if cursor_hotspot else 1
    f1, f2 = cursor_hotspot if cursor_hotspot else (1, 32)  # planes/bpp for icons, hotspot for cursors
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, f1, f2, len(image), 6 + 16)
    return struct.pack("<HHH", 0, kind, 1) + entry + image


# --------------------------------------------------------------------------
# The application icon, drawn in a 256-unit box.

TILE = (10, 10, 246, 246, 52)
RING = 10
M_POINTS = [(50, 202), (50, 58), (92, 58), (128, 124), (164, 58), (206, 58), (206, 202),
            (170, 202), (170, 118), (140, 172), (116, 172), (86, 118), (86, 202)]


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def draw_icon(size):
    c = Canvas(size)
    unit = 256.0 / size
    x0, y0, x1, y1, r = TILE
    c.fill(lambda x, y: sd_round_rect(x, y, x0, y0, x1, y1, r), BLUE_RING, unit)
    c.fill(lambda x, y: sd_round_rect(x, y, x0 + RING, y0 + RING, x1 - RING, y1 - RING, r - RING),
           lambda t: lerp((0xFF, 0xFF, 0xFF), (0xE4, 0xEE, 0xFC), t), unit)
    # Small sizes get a heavier M so the letter survives the tray's 22 px.
    grow = max(0.0, (48 - size) / 48.0) * 9
    c.fill(lambda x, y: sd_polygon(x, y, M_POINTS) - grow,
           lambda t: lerp(BLUE_TOP, BLUE_BOTTOM, t), unit)
    return c


def icon_svg():
    x0, y0, x1, y1, r = TILE
    pts = " ".join(f"{x},{y}" for x, y in M_POINTS)
    hexc = lambda c: "#%02X%02X%02X" % c
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <title>Tallowick</title>
  <defs>
    <linearGradient id="paper" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#FFFFFF"/>
      <stop offset="1" stop-color="#E4EEFC"/>
    </linearGradient>
    <linearGradient id="ink" x1="0" y1="0" x2="0" y2="256" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="{hexc(BLUE_TOP)}"/>
      <stop offset="1" stop-color="{hexc(BLUE_BOTTOM)}"/>
    </linearGradient>
  </defs>
  <rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" rx="{r}" fill="{hexc(BLUE_RING)}"/>
  <rect x="{x0 + RING}" y="{y0 + RING}" width="{x1 - x0 - 2 * RING}" height="{y1 - y0 - 2 * RING}" rx="{r - RING}" fill="url(#paper)"/>
  <polygon points="{pts}" fill="url(#ink)"/>
</svg>
"""


# --------------------------------------------------------------------------
# Pointers, drawn in 32 px with a one-pixel black outline around white, the
# way desktop pointers stay visible on any background.

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)

# Pointing hand: index finger up, its tip is the hotspot.
HAND_PARTS = [
    ("capsule", (13.5, 3.4, 13.5, 18.0, 2.4)),   # index finger
    ("capsule", (18.1, 12.2, 18.1, 19.0, 2.1)),  # middle finger
    ("capsule", (22.4, 13.0, 22.4, 19.5, 2.1)),  # ring finger
    ("capsule", (26.6, 14.6, 26.6, 20.0, 2.0)),  # little finger
    ("rect", (11.1, 18.0, 28.6, 28.6, 4.0)),     # palm
    ("capsule", (12.0, 23.5, 6.4, 17.2, 2.2)),   # thumb
]
HAND_HOTSPOT = (13, 1)


def hand_sdf(grow):
    def sdf(x, y):
        d = float("inf")
        for kind, a in HAND_PARTS:
            if kind == "capsule":
                d = min(d, sd_capsule(x, y, a[0], a[1], a[2], a[3], a[4]))
            else:
                d = min(d, sd_round_rect(x, y, a[0], a[1], a[2], a[3], a[4]))
        return d - grow
    return sdf


def draw_hand():
    c = Canvas(32)
    c.fill(hand_sdf(1.1), BLACK)
    c.fill(hand_sdf(0.0), WHITE)
    # Creases between the fingers, so the hand reads as a hand at 32 px.
    for x, top in ((15.8, 12.2), (20.25, 13.0), (24.5, 14.6)):
        c.fill(lambda px, py, x=x, top=top: sd_capsule(px, py, x, top, x, 19.5, 0.5), BLACK)
    return c


# Drag pointer: the usual arrow with a dashed page under its tail, meaning
# "something is being carried".
ARROW = [(2, 1), (2, 20), (6.6, 15.6), (9.6, 22.4), (12.4, 21.2), (9.5, 14.6), (15.6, 14.6)]


def draw_drag():
    c = Canvas(32)
    # The carried page: a blue outlined rectangle with a dashed border.
    page = (14.5, 17.5, 29.5, 29.5)
    c.fill(lambda x, y: sd_round_rect(x, y, page[0] - 0.8, page[1] - 0.8, page[2] + 0.8, page[3] + 0.8, 1.5), WHITE)
    c.fill(lambda x, y: sd_round_rect(x, y, *page, 1.0), BLUE_RING)
    c.fill(lambda x, y: sd_round_rect(x, y, page[0] + 1.3, page[1] + 1.3, page[2] - 1.3, page[3] - 1.3, 0.5),
           (0xE4, 0xEE, 0xFC))
    for i in range(4):  # gaps in the border make it dashed
        gx = page[0] + 2.5 + i * 3.5
        c.fill(lambda x, y, gx=gx: min(sd_round_rect(x, y, gx, page[1] - 0.2, gx + 1.5, page[1] + 1.4, 0),
                                       sd_round_rect(x, y, gx, page[3] - 1.4, gx + 1.5, page[3] + 0.2, 0)),
               (0xE4, 0xEE, 0xFC))
    c.fill(lambda x, y: sd_polygon(x, y, ARROW) - 1.0, BLACK)
    c.fill(lambda x, y: sd_polygon(x, y, ARROW), WHITE)
    return c


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print(f"{path} ({len(data)} bytes)")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, os.pardir, "resources")
    out = os.path.normpath(out)

    for size in (16, 22, 24, 32, 48, 64, 128, 256):
        icon = draw_icon(size)
        data = png_bytes(icon.rgba_rows(), size)
        write(os.path.join(out, "icons", "hicolor", f"{size}x{size}", "apps", "tallowick.png"), data)
        if size == 256:
            write(os.path.join(out, "tallowick.png"), data)
    write(os.path.join(out, "tallowick.svg"), icon_svg().encode())

    hand = draw_hand()
    write(os.path.join(out, "HAND-M.CUR"), ico_bytes(hand.rgba_rows(), 32, HAND_HOTSPOT))
    drag = draw_drag()
    write(os.path.join(out, "drag.ico"), ico_bytes(drag.rgba_rows(), 32))


if __name__ == "__main__":
    main()
