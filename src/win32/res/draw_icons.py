#!/usr/bin/env python3
"""Draws the window program's four 16-colour icons and writes them as .ico
files next to this script. Run it again after changing a picture; the .ico
files are kept in the repository so the cross-build needs no Python."""
import os
import struct

# The standard 16-colour palette, indexed by one hex digit; '.' is transparent.
PALETTE = [
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
]
K, R, G, O, N, P, T, S, D, r, g, Y, B, M, C, W = range(16)


def blank(size):
    return [[None] * size for _ in range(size)]


def rect(img, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img[y][x] = colour


def from_art(rows, size=32):
    img = blank(size)
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch != '.':
                img[y][x] = int(ch, 16)
    return img


def handheld(size):
    """A wide handheld console with a green screen."""
    img = blank(size)
    s = size / 32
    def box(x0, y0, x1, y1, c):
        rect(img, int(x0 * s), int(y0 * s), int((x1 + 1) * s) - 1, int((y1 + 1) * s) - 1, c)
    # body with rounded ends, dark outline
    box(1, 8, 30, 24, K)
    box(0, 10, 31, 22, K)
    box(2, 9, 29, 23, S)
    box(1, 11, 30, 21, S)
    box(2, 22, 29, 23, D)  # lower shade
    # screen bezel and green screen
    box(9, 10, 22, 21, D)
    box(10, 11, 21, 20, G)
    box(11, 12, 20, 13, g)  # highlight line on the screen
    # d-pad
    box(2, 15, 7, 16, K)
    box(4, 13, 5, 18, K)
    # A and B buttons
    box(26, 13, 28, 15, P)
    box(23, 16, 25, 18, P)
    # shoulder buttons
    box(3, 7, 8, 7, D)
    box(23, 7, 28, 7, D)
    return img


ADD = [  # an opening folder with a curved arrow going into it
    "................",
    "......AAAA......",
    "....AA2222AA....",
    "...A2......2A...",
    ".0000.......2A..",
    "0BBBB0......2A..",
    "0B3B3B00000AAAAA",
    "03B3B3B3B3B3AAA.",
    "0B3B3B3B3B3B0A..",
    "03B3B30000000000",
    "0B3B30BBBBBBBBB0",
    "03B30BBBBBBBBB0.",
    "0B30BBBBBBBBB0..",
    "030BBBBBBBBB0...",
    "00BBBBBBBBB0....",
    "000000000000....",
]

REMOVE = [  # a red cross
    "................",
    ".11..........11.",
    "1991........1991",
    "19991......19991",
    ".19991....19991.",
    "..19991..19991..",
    "...1999119991...",
    "....19999991....",
    "....19999991....",
    "...1999119991...",
    "..19991..19991..",
    ".19991....19991.",
    "19991......19991",
    "1991........1991",
    ".11..........11.",
    "................",
]

BUILD = [  # a floppy disk
    "0000000000000000",
    "0440FFFFFFFF0440",
    "0440FFFFFFFF0440",
    "0440F888888F0440",
    "0440FFFFFFFF0440",
    "0440F888888F0440",
    "0440FFFFFFFF0440",
    "0444000000004440",
    "0444444444444440",
    "0444777777774440",
    "0444700770074440",
    "0444700770074440",
    "0444700770074440",
    "0444777777774440",
    "0444444444444440",
    "0000000000000000",
]


def scaled(img, factor):
    """Each pixel as a factor x factor block: the 32x32 image of a 16x16 picture."""
    size = len(img) * factor
    out = blank(size)
    for y in range(size):
        for x in range(size):
            out[y][x] = img[y // factor][x // factor]
    return out


def button_icon(rows):
    """A 16x16 picture as the 32x32 and 16x16 images of one icon, each filled
    whole, so the button shows it centred whichever size it loads."""
    small = from_art(rows, 16)
    return [scaled(small, 2), small]


def bmp(img):
    size = len(img)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0) for c in PALETTE)
    colour = bytearray()
    mask = bytearray()
    for row in reversed(img):
        line = bytearray()
        for x in range(0, size, 2):
            hi = row[x] or 0
            lo = row[x + 1] or 0
            line.append((hi << 4) | lo)
        line += b"\0" * (-len(line) % 4)
        colour += line
        bits = bytearray()
        for x in range(0, size, 8):
            byte = 0
            for i in range(8):
                if row[x + i] is None:
                    byte |= 0x80 >> i
            bits.append(byte)
        bits += b"\0" * (-len(bits) % 4)
        mask += bits
    return header + palette + bytes(colour) + bytes(mask)


def ico(images):
    data = [bmp(img) for img in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for img, blob in zip(images, data):
        size = len(img)
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
    return out + b"".join(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    icons = {
        "app.ico": [handheld(32), handheld(16)],
        "add.ico": button_icon(ADD),
        "remove.ico": button_icon(REMOVE),
        "build.ico": button_icon(BUILD),
    }
    for name, images in icons.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(ico(images))


if __name__ == "__main__":
    main()
