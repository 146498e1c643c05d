#!/usr/bin/env python3
"""Draws the squeeze tool's icon, a crescent moon, and writes drowsel.ico: a 32x32 and a
16x16 image in the 16 standard colours, each with its transparency mask."""

import struct
import sys
from pathlib import Path

# The 16 standard colours, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
OLIVE, YELLOW, BLUE = 3, 11, 12
TRANSPARENT = None


def inside(x, y, cx, cy, r):
    return (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r


def crescent(size):
    """Rows of palette indices (None for transparent), top row first."""
    s = size / 32
    def lit(x, y):
        return inside(x, y, 14 * s, 17 * s, 12 * s) and not inside(x, y, 21 * s, 12 * s, 10 * s)
    rows = [[YELLOW if lit(x, y) else TRANSPARENT for x in range(size)] for y in range(size)]
    for y in range(size):
        for x in range(size):
            if rows[y][x] is None:
                continue
            edge = any(not (0 <= x + dx < size and 0 <= y + dy < size) or not lit(x + dx, y + dy)
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            if edge:
                rows[y][x] = OLIVE
    return rows


def add_z(rows, left, top, height):
    """A small letter Z of `height` pixels."""
    for i in range(height):
        rows[top][left + i] = BLUE
        rows[top + height - 1][left + i] = BLUE
        rows[top + height - 1 - i][left + i] = BLUE


def image(rows):
    """The icon image: header, palette, colour bits and mask, rows bottom first."""
    size = len(rows)
    xor_stride = (size * 4 + 31) // 32 * 4
    and_stride = (size + 31) // 32 * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(xor_stride)
        bits = bytearray(and_stride)
        for x, index in enumerate(row):
            value = 0 if index is None else index
            line[x // 2] |= value << (4 if x % 2 == 0 else 0)
            if index is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += line
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(xor) + bytes(mask)


def icon():
    large = crescent(32)
    add_z(large, 20, 4, 6)
    add_z(large, 26, 12, 4)
    images = [(32, image(large)), (16, image(crescent(16)))]
    offset = 6 + 16 * len(images)
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return bytes(out)


if __name__ == "__main__":
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("drowsel.ico")
    target.write_bytes(icon())
