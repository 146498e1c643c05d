#!/usr/bin/env python3
"""Draws the configuration program's icons as 32-bit PNG images into icons/:
128, the application (a blue disc) at 32, 48 and 64 pixels; 156, the service stopped
(a red disc with a white cross) and 158, the service running (a green disc with an
hourglass), at 48; 157, a list item (a blue disc with a window), at 32."""

import struct
import sys
import zlib
from pathlib import Path

SAMPLES = 4  # per pixel and axis, for smooth edges

BLUE = (38, 98, 196)
RED = (200, 40, 40)
GREEN = (40, 160, 70)
WHITE = (255, 255, 255)


def disc(u, v):
    return (u - 0.5) ** 2 + (v - 0.5) ** 2 <= 0.47 ** 2


def ring(u, v):
    return 0.43 ** 2 <= (u - 0.5) ** 2 + (v - 0.5) ** 2 <= 0.47 ** 2


def cross(u, v):
    a, b = u - 0.5, v - 0.5
    return max(abs(a + b), abs(a - b)) <= 0.40 and min(abs(a + b), abs(a - b)) <= 0.09


def hourglass(u, v):
    a, b = u - 0.5, v - 0.5
    if abs(b) > 0.27:
        return abs(b) <= 0.31 and abs(a) <= 0.21
    return abs(a) <= 0.03 + 0.6 * abs(b) and abs(a) <= 0.19 and not (0.0 < b < 0.12 and abs(a) > 0.6 * b)


def window(u, v):
    inside = 0.24 <= u <= 0.76 and 0.28 <= v <= 0.72
    pane = 0.28 <= u <= 0.72 and 0.40 <= v <= 0.68
    return inside and not pane


def layers(name):
    """The picture as (shape, colour) layers, bottom first."""
    return {
        "application": [(disc, BLUE), (ring, (24, 62, 140))],
        "stopped": [(disc, RED), (ring, (140, 24, 24)), (cross, WHITE)],
        "running": [(disc, GREEN), (ring, (24, 110, 48)), (hourglass, WHITE)],
        "item": [(disc, BLUE), (window, WHITE)],
    }[name]


def pixel(name, x, y, size):
    red = green = blue = alpha = 0.0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            u = (x + (sx + 0.5) / SAMPLES) / size
            v = (y + (sy + 0.5) / SAMPLES) / size
            colour = None
            for shape, fill in layers(name):
                if shape(u, v):
                    colour = fill
            if colour:
                red += colour[0]
                green += colour[1]
                blue += colour[2]
                alpha += 1
    if alpha == 0:
        return (0, 0, 0, 0)
    return (round(red / alpha), round(green / alpha), round(blue / alpha), round(255 * alpha / SAMPLES ** 2))


def png(name, size):
    rows = b""
    for y in range(size):
        rows += b"\0" + b"".join(bytes(pixel(name, x, y, size)) for x in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


ICONS = [(128, "application", [32, 48, 64]), (156, "stopped", [48]), (157, "item", [32]), (158, "running", [48])]


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent / "icons")
    folder.mkdir(exist_ok=True)
    for number, name, sizes in ICONS:
        for size in sizes:
            (folder / f"icon{number}_{size}.png").write_bytes(png(name, size))


if __name__ == "__main__":
    main()
