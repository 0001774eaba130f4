#!/usr/bin/env python3
"""Draws the program's icons: a lime mains wave over a red base line on a black chart face.

tavelkorn.png      32 x 32, 32 bits per pixel with alpha (the window icon)
tavelkorn-app.png  32 x 32, 16 colours (the application icon)
"""
import math
import struct
import zlib

SIZE = 32
BLACK, FRAME, GRID = (0, 0, 0), (96, 96, 96), (0, 128, 0)
RED, LIME = (255, 0, 0), (0, 255, 0)


def pixel(x, y):
    """Colour and coverage of one pixel."""
    r = 5  # corner radius of the face
    cx = min(max(x, r), SIZE - 1 - r)
    cy = min(max(y, r), SIZE - 1 - r)
    d = math.hypot(x - cx, y - cy)
    if d > r + 0.5:
        return BLACK, 0
    if d > r - 1 or x in (0, SIZE - 1) or y in (0, SIZE - 1):
        return FRAME, 255
    wave = SIZE / 2 - 9 * math.sin((x - 2) / (SIZE - 5) * 2 * math.pi)
    if abs(y - wave) < 1.3:
        return LIME, 255
    if y == SIZE // 2:
        return RED, 255
    if x % 8 == 4 or y % 8 == 0:
        return GRID, 255
    return BLACK, 255


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(header, rows, extra=b""):
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def rgba_icon():
    rows = []
    for y in range(SIZE):
        row = b""
        for x in range(SIZE):
            (r, g, b), a = pixel(x, y)
            row += bytes((r, g, b, a))
        rows.append(row)
    return png(struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0), rows)


def sixteen_colour_icon():
    palette = [BLACK, FRAME, GRID, RED, LIME] + [BLACK] * 11
    rows = []
    for y in range(SIZE):
        indices = []
        for x in range(SIZE):
            colour, a = pixel(x, y)
            indices.append(palette.index(colour) if a else 0)
        rows.append(bytes((indices[i] << 4) | indices[i + 1] for i in range(0, SIZE, 2)))
    plte = chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    return png(struct.pack(">IIBBBBB", SIZE, SIZE, 4, 3, 0, 0, 0), rows, plte)


if __name__ == "__main__":
    with open("tavelkorn.png", "wb") as f:
        f.write(rgba_icon())
    with open("tavelkorn-app.png", "wb") as f:
        f.write(sixteen_colour_icon())
