#!/usr/bin/python3
"""window_shot.py TITLE OUT.png: saves the picture of the top-level window titled TITLE on
$DISPLAY as a PNG. Exits 1 when no such window is shown."""

import struct
import sys
import zlib

from Xlib import X, display


def find(screen, title):
    net_name = screen.intern_atom("_NET_WM_NAME")
    utf8 = screen.intern_atom("UTF8_STRING")
    for window in screen.screen().root.query_tree().children:
        name = window.get_full_property(net_name, utf8)
        if name is not None and name.value.decode("utf-8", "replace") == title:
            if window.get_attributes().map_state == X.IsViewable:
                return window
    return None


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


def main():
    title, out = sys.argv[1], sys.argv[2]
    screen = display.Display()
    window = find(screen, title)
    if window is None:
        sys.exit(1)
    geometry = window.get_geometry()
    width, height = geometry.width, geometry.height
    # A 24-bit screen hands out four bytes a pixel: blue, green, red, unused.
    data = window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF).data
    rows = []
    for y in range(height):
        line = data[y * width * 4:(y + 1) * width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows.append(bytes(rgb))
    with open(out, "wb") as f:
        f.write(png(width, height, rows))


if __name__ == "__main__":
    main()
