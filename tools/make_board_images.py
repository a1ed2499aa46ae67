#!/usr/bin/env python3
"""Draws the board images that annotateh's HTML diagrams name.

  tools/make_board_images.py [directory]

writes directory/bitmaps/ (default: the current directory): one 40x40 GIF
per square colour and content, named w or b (light or dark square), then
wp..wk, bp..bk (White's and Black's men) or sq (empty), then .gif. Each man
is its letter, White's light with a dark rim, Black's dark.
"""
import os
import sys

SIZE = 40
SCALE = 4
# 5x7 letters, one string per row, "#" set.
LETTERS = {
    "p": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "n": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "b": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "r": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "k": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
}
# Palette indices.
LIGHT, DARK, WHITE_MAN, BLACK_MAN = 0, 1, 2, 3
PALETTE = bytes([0xEE, 0xEE, 0xD2,   # light square
                 0x76, 0x96, 0x56,   # dark square
                 0xFF, 0xFF, 0xFF,   # White's men
                 0x00, 0x00, 0x00])  # Black's men and White's rim


def pixels(square, man, colour):
    grid = [[square] * SIZE for _ in range(SIZE)]
    if not man:
        return grid
    shape = LETTERS[man]
    top = (SIZE - 7 * SCALE) // 2
    left = (SIZE - 5 * SCALE) // 2
    on = set()
    for r, row in enumerate(shape):
        for c, bit in enumerate(row):
            if bit == "#":
                for dy in range(SCALE):
                    for dx in range(SCALE):
                        on.add((top + r * SCALE + dy, left + c * SCALE + dx))
    if colour == "w":
        for y, x in on:
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    if 0 <= y + dy < SIZE and 0 <= x + dx < SIZE:
                        grid[y + dy][x + dx] = BLACK_MAN
    for y, x in on:
        grid[y][x] = WHITE_MAN if colour == "w" else BLACK_MAN
    return grid


def lzw(indices, min_code_size):
    """GIF's LZW: the code stream packed into bytes, least significant first."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bits = 0
    nbits = 0

    def emit(code, width):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    table = {bytes([i]): i for i in range(clear)}
    next_code = end + 1
    width = min_code_size + 1
    emit(clear, width)
    current = b""
    for value in indices:
        candidate = current + bytes([value])
        if candidate in table:
            current = candidate
            continue
        emit(table[current], width)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table = {bytes([i]): i for i in range(clear)}
            next_code = end + 1
            width = min_code_size + 1
        current = bytes([value])
    if current:
        emit(table[current], width)
    emit(end, width)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif(grid):
    data = bytearray(b"GIF89a")
    data += SIZE.to_bytes(2, "little") + SIZE.to_bytes(2, "little")
    data += bytes([0x81, 0, 0])  # global table of 4 colours
    data += PALETTE
    data += b"," + bytes(4) + SIZE.to_bytes(2, "little") + SIZE.to_bytes(2, "little") + b"\0"
    min_code_size = 2
    stream = lzw([v for row in grid for v in row], min_code_size)
    data.append(min_code_size)
    for i in range(0, len(stream), 255):
        block = stream[i:i + 255]
        data.append(len(block))
        data += block
    data += b"\0;"
    return bytes(data)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    directory = os.path.join(root, "bitmaps")
    os.makedirs(directory, exist_ok=True)
    for square, index in (("w", LIGHT), ("b", DARK)):
        contents = [("sq", None, None)]
        contents += [(colour + man, man, colour) for colour in "wb" for man in "pnbrqk"]
        for name, man, colour in contents:
            with open(os.path.join(directory, square + name + ".gif"), "wb") as f:
                f.write(gif(pixels(index, man, colour)))


if __name__ == "__main__":
    main()
