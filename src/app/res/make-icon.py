#!/usr/bin/env python3
"""Draws icon 134: a flesh-coloured cartoon figure with one large blue eye,
standing on two short legs, on a transparent background, 32 x 32 pixels.

Writes Icon134.xpm beside this script (the program embeds it) and
Icon134.ico (the icon resource of the Windows program, 32 and 16 pixels), and
with --png FILE also an enlarged PNG preview. With --hicolor DIR it draws the
same figure smoothly at the sizes of the desktop's icon theme instead, as
DIR/orvelle-N.png.
"""
import math
import os
import struct
import sys
import zlib

SIZE = 32
PALETTE = {
    " ": None,            # transparent
    "o": (92, 52, 30),    # outline
    "s": (246, 200, 160), # skin
    "h": (252, 226, 200), # skin highlight
    "d": (222, 168, 124), # skin shade
    "w": (255, 255, 255), # white of the eye
    "b": (38, 104, 214),  # iris
    "l": (110, 170, 240), # iris light
    "k": (16, 16, 32),    # pupil
    "m": (170, 60, 60),   # mouth
    "f": (120, 72, 44),   # feet
}


def inside_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def draw():
    grid = [[" "] * SIZE for _ in range(SIZE)]

    def put(x, y, c):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            grid[y][x] = c

    def fill(test, colour):
        for y in range(SIZE):
            for x in range(SIZE):
                if test(x + 0.5, y + 0.5):
                    put(x, y, colour)

    def outline(test):
        # Every transparent pixel next to a filled one becomes outline.
        filled = [[test(x + 0.5, y + 0.5) for x in range(SIZE)] for y in range(SIZE)]
        for y in range(SIZE):
            for x in range(SIZE):
                if filled[y][x]:
                    continue
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    nx, ny = x + dx, y + dy
                    if 0 <= nx < SIZE and 0 <= ny < SIZE and filled[ny][nx]:
                        put(x, y, "o")
                        break

    body = lambda x, y: inside_ellipse(x, y, 16.0, 13.5, 11.0, 11.5)
    left_leg = lambda x, y: 10.0 <= x <= 13.0 and 23.0 <= y <= 28.5
    right_leg = lambda x, y: 19.0 <= x <= 22.0 and 23.0 <= y <= 28.5
    left_foot = lambda x, y: inside_ellipse(x, y, 10.5, 29.5, 3.5, 1.6)
    right_foot = lambda x, y: inside_ellipse(x, y, 21.5, 29.5, 3.5, 1.6)
    left_arm = lambda x, y: inside_ellipse(x, y, 4.5, 16.5, 2.2, 3.2)
    right_arm = lambda x, y: inside_ellipse(x, y, 27.5, 16.5, 2.2, 3.2)

    def figure(x, y):
        return any(t(x, y) for t in (body, left_leg, right_leg, left_arm, right_arm))

    def whole(x, y):
        return figure(x, y) or left_foot(x, y) or right_foot(x, y)

    outline(whole)
    fill(figure, "s")
    # Shade on the lower right, highlight on the upper left of the body.
    fill(lambda x, y: body(x, y) and not inside_ellipse(x, y, 14.8, 12.3, 10.4, 10.9), "d")
    fill(lambda x, y: inside_ellipse(x, y, 10.0, 6.5, 2.6, 1.6), "h")
    fill(left_foot, "f")
    fill(right_foot, "f")
    # The one large eye.
    fill(lambda x, y: inside_ellipse(x, y, 16.0, 11.5, 7.0, 6.5), "o")
    fill(lambda x, y: inside_ellipse(x, y, 16.0, 11.5, 6.0, 5.5), "w")
    fill(lambda x, y: inside_ellipse(x, y, 16.5, 12.0, 3.9, 3.9), "b")
    fill(lambda x, y: inside_ellipse(x, y, 17.2, 13.2, 2.0, 2.0) and
         not inside_ellipse(x, y, 16.5, 12.0, 1.9, 1.9), "l")
    fill(lambda x, y: inside_ellipse(x, y, 16.5, 12.0, 1.9, 1.9), "k")
    put(15, 10, "w")
    # A small smile under the eye.
    for x in range(13, 20):
        y = 20 if x in (13, 19) else 21
        put(x, y, "m")
    return grid


def write_xpm(grid, path):
    used = sorted({c for row in grid for c in row})
    lines = ["/* XPM */", "static const char* const icon134_xpm[] = {",
             f'"{SIZE} {SIZE} {len(used)} 1",']
    for c in used:
        rgb = PALETTE[c]
        value = "None" if rgb is None else "#%02X%02X%02X" % rgb
        lines.append(f'"{c} c {value}",')
    for i, row in enumerate(grid):
        lines.append('"' + "".join(row) + '"' + ("," if i + 1 < SIZE else ""))
    lines.append("};")
    with open(path, "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


def write_png(grid, path, scale=8):
    rows = []
    for row in grid:
        line = bytearray([0])
        for c in row:
            rgb = PALETTE[c]
            pixel = bytes((200, 200, 200, 255)) if rgb is None else bytes(rgb + (255,))
            line += pixel * scale
        rows.extend([bytes(line)] * scale)
    width = height = SIZE * scale
    raw = b"".join(rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def colour_at(x, y):
    """The colour of the figure at a point of the 32 x 32 plane, or None."""
    e = inside_ellipse

    def grown(d):
        return (e(x, y, 16.0, 13.5, 11.0 + d, 11.5 + d) or
                (10.0 - d <= x <= 13.0 + d and 23.0 - d <= y <= 28.5 + d) or
                (19.0 - d <= x <= 22.0 + d and 23.0 - d <= y <= 28.5 + d) or
                e(x, y, 4.5, 16.5, 2.2 + d, 3.2 + d) or e(x, y, 27.5, 16.5, 2.2 + d, 3.2 + d) or
                e(x, y, 10.5, 29.5, 3.5 + d, 1.6 + d) or e(x, y, 21.5, 29.5, 3.5 + d, 1.6 + d))

    if not grown(0.9):
        return None
    figure = (e(x, y, 16.0, 13.5, 11.0, 11.5) or (10.0 <= x <= 13.0 and 23.0 <= y <= 28.5) or
              (19.0 <= x <= 22.0 and 23.0 <= y <= 28.5) or e(x, y, 4.5, 16.5, 2.2, 3.2) or
              e(x, y, 27.5, 16.5, 2.2, 3.2))
    feet = e(x, y, 10.5, 29.5, 3.5, 1.6) or e(x, y, 21.5, 29.5, 3.5, 1.6)
    c = "o"
    if figure:
        c = "s"
        if e(x, y, 16.0, 13.5, 11.0, 11.5) and not e(x, y, 14.8, 12.3, 10.4, 10.9):
            c = "d"
        if e(x, y, 10.0, 6.5, 2.6, 1.6):
            c = "h"
    if feet:
        c = "f"
    if e(x, y, 16.0, 11.5, 7.0, 6.5):
        c = "o"
    if e(x, y, 16.0, 11.5, 6.0, 5.5):
        c = "w"
    if e(x, y, 16.5, 12.0, 3.9, 3.9):
        c = "b"
    if e(x, y, 17.2, 13.2, 2.0, 2.0) and not e(x, y, 16.5, 12.0, 1.9, 1.9):
        c = "l"
    if e(x, y, 16.5, 12.0, 1.9, 1.9):
        c = "k"
    if e(x, y, 15.4, 10.4, 0.6, 0.6):
        c = "w"
    # The smile: a shallow arc under the eye.
    if 13.0 <= x <= 20.0 and abs(y - (20.5 + 0.9 * (1 - ((x - 16.5) / 3.5) ** 2))) < 0.5:
        c = "m"
    return PALETTE[c]


def write_smooth_png(size, path, samples=4):
    rows = []
    for py in range(size):
        line = bytearray([0])
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * SIZE / size
                    y = (py + (sy + 0.5) / samples) * SIZE / size
                    rgb = colour_at(x, y)
                    if rgb is not None:
                        r += rgb[0]
                        g += rgb[1]
                        b += rgb[2]
                        a += 1
            n = samples * samples
            if a:
                line += bytes((r // a, g // a, b // a, 255 * a // n))
            else:
                line += bytes(4)
        rows.append(bytes(line))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)
def icon_image(grid, size):
    """One image of an icon file: a 32-bit bottom-up bitmap and its mask."""
    step = SIZE // size
    pixels = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):
        bits = 0
        row_mask = bytearray()
        for x in range(size):
            rgb = PALETTE[grid[y * step][x * step]]
            if rgb is None:
                pixels += bytes((0, 0, 0, 0))
                bits |= 0x80 >> (x % 8)
            else:
                pixels += bytes((rgb[2], rgb[1], rgb[0], 255))
            if x % 8 == 7:
                row_mask.append(bits)
                bits = 0
        row_mask += bytes((-len(row_mask)) % 4)  # rows of whole 32-bit words
        mask += row_mask
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def write_ico(grid, path):
    images = [icon_image(grid, size) for size in (32, 16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, "wb") as ico:
        ico.write(out + b"".join(images))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--hicolor":
        for size in (16, 22, 24, 32, 48, 64, 128, 256):
            write_smooth_png(size, os.path.join(sys.argv[2], "orvelle-%d.png" % size))
        sys.exit(0)
    grid = draw()
    here = os.path.dirname(os.path.abspath(__file__))
    write_xpm(grid, os.path.join(here, "Icon134.xpm"))
    write_ico(grid, os.path.join(here, "Icon134.ico"))
    if len(sys.argv) == 3 and sys.argv[1] == "--png":
        write_png(grid, sys.argv[2])
