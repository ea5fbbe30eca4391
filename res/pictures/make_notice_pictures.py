#!/usr/bin/env python3
"""Draws the maker's notice pictures of Vodrak from the pixel glyphs below.

    bitmap152.png  315 x 16  the notice line on the main window, normal look
    bitmap153.png  315 x 16  the same line lit, shown while the pointer is on it
    icon150.png    140 x 12  the makers' mark beside the notice in the about box

Run it from any directory; it rewrites the three files next to itself. It uses
only the standard library and draws every pixel itself, so the output is the
same on every machine.
"""

import os
import struct
import zlib

BACKGROUND = (170, 223, 85)      # the main window's green
LETTER = (32, 86, 24)            # dark green lettering, normal look
LIT_LETTER = (255, 255, 255)     # lit lettering
LIT_SHADOW = (32, 86, 24)
MARK_GREEN = (52, 128, 40)
MARK_LETTER = (40, 40, 40)

NOTICE_TEXT = "Vodrak developers  -  visit the project page"
MARK_TEXT = "VODRAK DEVELOPERS"

# Glyphs: rows top to bottom, '#' set. Row 6 stands on the base line; rows 7
# and 8 are the descender. Short glyphs are padded to nine rows below.
GLYPHS = {
    " ": ["...", ],
    "-": ["....", "....", "....", "####"],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "V": ["#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "c": [".....", ".....", ".####", "#....", "#....", "#....", ".####"],
    "d": ["....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "g": [".....", ".....", ".####", "#...#", "#...#", ".####", "....#", "....#", ".###."],
    "h": ["#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#"],
    "i": [".#.", "...", "##.", ".#.", ".#.", ".#.", "###"],
    "j": ["..#", "...", ".##", "..#", "..#", "..#", "..#", "..#", "##."],
    "k": ["#...", "#...", "#..#", "#.#.", "##..", "#.#.", "#..#"],
    "l": ["##.", ".#.", ".#.", ".#.", ".#.", ".#.", "###"],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "p": [".....", ".....", "####.", "#...#", "#...#", "#...#", "####.", "#....", "#...."],
    "r": ["....", "....", "#.##", "##..", "#...", "#...", "#..."],
    "s": [".....", ".....", ".####", "#....", ".###.", "....#", "####."],
    "t": [".#..", ".#..", "####", ".#..", ".#..", ".#..", "..##"],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
}
GLYPH_ROWS = 9
BASE_ROW = 6

# The makers' mark: a memory card seen from the front, cut corner top right.
CARD = [
    "#######..",
    "########.",
    "#.#.#.###",
    "#.#.#.###",
    "#########",
    "#########",
    "#########",
    "#########",
    "#########",
    "#########",
    "#########",
    "#########",
]


class Canvas:
    def __init__(self, width, height, fill):
        self.width = width
        self.height = height
        self.pixels = [[fill] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def text(self, x, base_y, text, colour):
        """Draws text with its base line on row base_y; returns the end x."""
        for ch in text:
            rows = GLYPHS[ch]
            for r, row in enumerate(rows):
                for c, bit in enumerate(row):
                    if bit == "#":
                        self.put(x + c, base_y - BASE_ROW + r, colour)
            x += len(rows[0]) + 1
        return x

    def png(self, path, alpha):
        channels = 4 if alpha else 3
        raw = bytearray()
        for row in self.pixels:
            raw.append(0)
            for px in row:
                raw.extend(px[:channels] if alpha else px[:3])

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6 if alpha else 2, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", header))
            out.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
            out.write(chunk(b"IEND", b""))


def text_width(text):
    return sum(len(GLYPHS[ch][0]) + 1 for ch in text) - 1


def notice(lit):
    canvas = Canvas(315, 16, BACKGROUND)
    base_y = 10
    if lit:
        canvas.text(3, base_y + 1, NOTICE_TEXT, LIT_SHADOW)
        end = canvas.text(2, base_y, NOTICE_TEXT, LIT_LETTER)
        for x in range(2, end - 1):
            canvas.put(x, base_y + 3, LIT_LETTER)
    else:
        canvas.text(2, base_y, NOTICE_TEXT, LETTER)
    return canvas


def maker_mark():
    clear = (0, 0, 0, 0)
    canvas = Canvas(140, 12, clear)
    for y, row in enumerate(CARD):
        for x, bit in enumerate(row):
            if bit == "#":
                canvas.put(x, y, MARK_GREEN + (255,))
    canvas.text(len(CARD[0]) + 4, 9, MARK_TEXT, MARK_LETTER + (255,))
    return canvas


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    assert text_width(NOTICE_TEXT) + 4 <= 315, "notice text too wide"
    assert len(CARD[0]) + 4 + text_width(MARK_TEXT) <= 140, "mark text too wide"
    assert all(len(rows) <= GLYPH_ROWS for rows in GLYPHS.values())
    notice(False).png(os.path.join(here, "bitmap152.png"), alpha=False)
    notice(True).png(os.path.join(here, "bitmap153.png"), alpha=False)
    maker_mark().png(os.path.join(here, "icon150.png"), alpha=True)


if __name__ == "__main__":
    main()
