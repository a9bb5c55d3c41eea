#!/usr/bin/env python3
"""Draws the packaging icons into icons/: the window icon's design (an amber disc inside a brown
ring on a transparent ground) at every size the packages and the Windows resources need.

Run it after changing the design; its output is committed. Python's standard library only."""

import struct
import zlib
from pathlib import Path

FILL = (0xF5, 0xA6, 0x23)
RING = (0x7A, 0x3E, 0x0C)
# As fractions of half the side, like the 32-pixel window icon: the disc ends at 15/16 and the
# ring begins at 12/16.
OUTER = 15 / 16
INNER = 12 / 16
SAMPLES = 4  # per pixel and axis, for smooth edges


def draw(side):
    """Rows of straight-alpha RGBA pixels, top to bottom."""
    rows = []
    half = side / 2
    for y in range(side):
        row = bytearray()
        for x in range(side):
            inside = ring = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    dx = (x + (sx + 0.5) / SAMPLES - half) / half
                    dy = (y + (sy + 0.5) / SAMPLES - half) / half
                    distance = dx * dx + dy * dy
                    if distance <= OUTER * OUTER:
                        inside += 1
                        ring += distance >= INNER * INNER
            if inside == 0:
                row += bytes(4)
                continue
            share = ring / inside
            colour = (round(f + (r - f) * share) for f, r in zip(FILL, RING))
            row += bytes(colour) + bytes([round(255 * inside / SAMPLES**2)])
        rows.append(bytes(row))
    return rows


def png(rows):
    side = len(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows):
    """A 32-bit icon image: BITMAPINFOHEADER, BGRA rows bottom to top, an empty AND mask."""
    side = len(rows)
    mask_row = ((side + 31) // 32) * 4
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            pixels += bytes((b, g, r, a))
    size = len(pixels) + mask_row * side
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, size, 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask_row * side)


def ico(sides):
    # Small sizes as bitmaps, which every Windows reads; 256 as PNG, as is usual.
    images = [png(draw(s)) if s >= 256 else dib(draw(s)) for s in sides]
    out = struct.pack("<HHH", 0, 1, len(sides))
    offset = 6 + 16 * len(sides)
    for side, image in zip(sides, images):
        out += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def icns(entries):
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data
                    for kind, data in ((k, png(draw(s))) for k, s in entries))
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    out = Path(__file__).resolve().parent / "icons"
    out.mkdir(exist_ok=True)
    (out / "32x32.png").write_bytes(png(draw(32)))
    (out / "48x48.png").write_bytes(png(draw(48)))
    (out / "64x64.png").write_bytes(png(draw(64)))
    (out / "128x128.png").write_bytes(png(draw(128)))
    (out / "128x128@2x.png").write_bytes(png(draw(256)))
    (out / "icon.ico").write_bytes(ico([16, 24, 32, 48, 64, 256]))
    (out / "icon.icns").write_bytes(icns([(b"icp4", 16), (b"icp5", 32), (b"icp6", 64),
                                          (b"ic07", 128), (b"ic08", 256), (b"ic09", 512)]))


if __name__ == "__main__":
    main()
