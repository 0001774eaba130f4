#!/usr/bin/env python3
"""Draws the program's icons: a lime mains wave over a red base line on a black chart face.

tavelkorn.png        32 x 32, 32 bits per pixel with alpha (the window icon, and the 32 px
                     desktop icon)
tavelkorn-app.png    32 x 32, 16 colours (the application icon)
tavelkorn-<n>.png    n x n for the other desktop icon sizes, 32 bits per pixel with alpha
tavelkorn.ico        16, 32, 48 and 256 px as PNG images: the program's icon on Windows

Every size is the 32 px drawing scaled; from 48 px on, each pixel is the mean of a grid of
samples, so the wave stays smooth instead of growing steps.
"""
import math
import struct
import zlib

SIZE = 32
DESKTOP_SIZES = (16, 32, 48, 64, 128, 256)
SMOOTH_FROM = 48
SAMPLES = 4  # per pixel and axis, where smoothed
BLACK, FRAME, GRID = (0, 0, 0), (96, 96, 96), (0, 128, 0)
RED, LIME = (255, 0, 0), (0, 255, 0)


def on_line(v, offset, period, width):
    """Whether coordinate v lies on a line of the given width repeating every period."""
    return (v - offset + width / 2) % period < width


def pixel(x, y, size=SIZE):
    """Colour and coverage at one point of the drawing; integer points are pixel centres."""
    s = size / SIZE
    r = 5 * s  # corner radius of the face
    cx = min(max(x, r), size - 1 - r)
    cy = min(max(y, r), size - 1 - r)
    d = math.hypot(x - cx, y - cy)
    if d > r + 0.5:
        return BLACK, 0
    edge = s - 0.5
    if d > r - s or x < edge or y < edge or x > size - 1 - edge or y > size - 1 - edge:
        return FRAME, 255
    wave = size / 2 - 9 * s * math.sin((x - 2 * s) / (size - 5 * s) * 2 * math.pi)
    if abs(y - wave) < max(1.3 * s, 1.0):
        return LIME, 255
    if abs(y - size // 2) < s / 2:
        return RED, 255
    if on_line(x, 4 * s, 8 * s, s) or on_line(y, 0, 8 * s, s):
        return GRID, 255
    return BLACK, 255


def smooth_pixel(x, y, size):
    """The mean of SAMPLES x SAMPLES points spread over the pixel, colour weighted by coverage."""
    total = [0, 0, 0, 0]
    for j in range(SAMPLES):
        for i in range(SAMPLES):
            (r, g, b), a = pixel(x + (i + 0.5) / SAMPLES - 0.5, y + (j + 0.5) / SAMPLES - 0.5,
                                 size)
            total[0] += r * a
            total[1] += g * a
            total[2] += b * a
            total[3] += a
    alpha = total[3] / (SAMPLES * SAMPLES)
    if total[3] == 0:
        return BLACK, 0
    return tuple(round(c / total[3]) for c in total[:3]), round(alpha)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(size, header, rows, extra=b""):
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">II", size, size) + header) +
            extra + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def rgba_icon(size=SIZE):
    shade = smooth_pixel if size >= SMOOTH_FROM else pixel
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            (r, g, b), a = shade(x, y, size)
            row += bytes((r, g, b, a))
        rows.append(bytes(row))
    return png(size, struct.pack(">BBBBB", 8, 6, 0, 0, 0), rows)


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
    return png(SIZE, struct.pack(">BBBBB", 4, 3, 0, 0, 0), rows, plte)


def ico(pngs):
    """A Windows icon holding PNG images (Windows Vista on reads them), smallest first."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    entries, offset = b"", 6 + 16 * len(pngs)
    for size, data in pngs:
        side = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(data for _, data in pngs)


if __name__ == "__main__":
    with open("tavelkorn.png", "wb") as f:
        f.write(rgba_icon())
    with open("tavelkorn-app.png", "wb") as f:
        f.write(sixteen_colour_icon())
    for n in DESKTOP_SIZES:
        if n != SIZE:
            with open(f"tavelkorn-{n}.png", "wb") as f:
                f.write(rgba_icon(n))
    with open("tavelkorn.ico", "wb") as f:
        f.write(ico([(n, rgba_icon(n)) for n in (16, 32, 48, 256)]))
