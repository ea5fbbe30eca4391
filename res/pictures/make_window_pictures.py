#!/usr/bin/env python3
"""Draws the main window's pictures of Vodrak.

    icon128.png     32 x 32  application icon: a memory card on green
    icon128-16.png  16 x 16  the same, small
    icon137.png     32 x 32  quit button: a white cross on a red rounded square
    icon149.png     32 x 32  info button: a white question mark on a blue rounded square
    bitmap148.png  365 x 80  title banner: the card logo and the name "Vodrak"
                             on the window's green

Run it from any directory; it rewrites the files next to itself. It uses only
the standard library and computes every pixel itself, so the output is the
same on every machine. The icons keep to a few flat colours; the banner is
smoothed by sampling each pixel 4 x 4 times.
"""

import os
import struct
import zlib

GREEN = (170, 223, 85)        # the main window's background
DARK_GREEN = (32, 86, 24)
CARD = (40, 48, 56)
CARD_EDGE = (18, 22, 26)
CARD_LABEL = (246, 196, 48)
CONTACT = (214, 172, 60)
RED = (204, 36, 30)
RED_EDGE = (128, 16, 12)
BLUE = (30, 92, 196)
BLUE_EDGE = (14, 48, 120)
WHITE = (255, 255, 255)
SHADOW = (96, 140, 44)

# Lettering of the banner: rows top to bottom, '#' set; each cell becomes a
# square of CELL pixels.
LETTERS = {
    "V": ["#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "d": ["....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "k": ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."],
}
QUESTION = [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."]


def png(path, width, height, pixel):
    rows = b"".join(
        b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def in_rounded_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x >= x1 or y < y0 or y >= y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_card(x, y, x0, y0, w, h):
    """A memory card: a rectangle with its top-right corner cut off."""
    if x < x0 or x >= x0 + w or y < y0 or y >= y0 + h:
        return False
    cut = w * 0.3
    return (x - x0) - (y - y0) <= w - cut


def card_colour(x, y, x0, y0, w, h):
    """Colour of the card at (x, y), or None outside it."""
    if not in_card(x, y, x0, y0, w, h):
        return None
    edge = max(1.0, w / 16)
    if not in_card(x - edge, y, x0, y0, w, h) or not in_card(x + edge, y, x0, y0, w, h) or \
       not in_card(x, y - edge, x0, y0, w, h) or not in_card(x, y + edge, x0, y0, w, h):
        return CARD_EDGE
    u, v = (x - x0) / w, (y - y0) / h
    if 0.14 <= u < 0.7 and 0.08 <= v < 0.3:
        slot = int((u - 0.14) / 0.112)
        if (u - 0.14) - slot * 0.112 < 0.07:
            return CONTACT
    if 0.14 <= u < 0.86 and 0.45 <= v < 0.86:
        return CARD_LABEL
    return CARD


def app_icon(size):
    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        if not in_rounded_rect(px, py, 0, 0, size, size, size / 6):
            return GREEN
        colour = card_colour(px, py, size * 0.22, size * 0.1, size * 0.56, size * 0.8)
        if colour:
            return colour
        if not in_rounded_rect(px, py, 1, 1, size - 1, size - 1, size / 6):
            return DARK_GREEN
        return GREEN
    return pixel


def badge(face, edge, mark):
    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        if not in_rounded_rect(px, py, 0, 0, 32, 32, 6):
            return WHITE
        if not in_rounded_rect(px, py, 1.5, 1.5, 30.5, 30.5, 5):
            return edge
        return WHITE if mark(px, py) else face
    return pixel


def cross(px, py):
    d1 = abs((px - 16) - (py - 16)) / 1.4142
    d2 = abs((px - 16) + (py - 16)) / 1.4142
    inside = 8 <= px <= 24 and 8 <= py <= 24
    return inside and min(d1, d2) <= 2.2


def question(px, py):
    cell = 3
    gx, gy = int((px - 8.5) // cell), int((py - 5.5) // cell)
    return 0 <= gy < 7 and 0 <= gx < 5 and QUESTION[gy][gx] == "#"


def banner():
    width, height, cell = 365, 80, 7
    word = "Vodrak"
    pitch = 6 * cell
    left, top = 92, (height - 7 * cell) // 2

    def lettering(px, py):
        gx, gy = px - left, py - top
        if gx < 0 or gy < 0 or gy >= 7 * cell:
            return False
        index, within = divmod(int(gx), pitch)
        if index >= len(word) or within >= 5 * cell:
            return False
        return LETTERS[word[index]][int(gy) // cell][within // cell] == "#"

    def sample(px, py):
        colour = card_colour(px, py, 20, 8, 52, 64)
        if colour:
            return colour
        if lettering(px, py):
            return DARK_GREEN
        if lettering(px - 3, py - 3):
            return SHADOW
        return GREEN

    def pixel(x, y):
        total = [0, 0, 0]
        for i in range(4):
            for j in range(4):
                c = sample(x + (i + 0.5) / 4, y + (j + 0.5) / 4)
                total = [t + v for t, v in zip(total, c)]
        return tuple((t + 8) // 16 for t in total)

    return width, height, pixel


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    png(os.path.join(here, "icon128.png"), 32, 32, app_icon(32))
    png(os.path.join(here, "icon128-16.png"), 16, 16, app_icon(16))
    png(os.path.join(here, "icon137.png"), 32, 32, badge(RED, RED_EDGE, cross))
    png(os.path.join(here, "icon149.png"), 32, 32, badge(BLUE, BLUE_EDGE, question))
    width, height, pixel = banner()
    png(os.path.join(here, "bitmap148.png"), width, height, pixel)


if __name__ == "__main__":
    main()
