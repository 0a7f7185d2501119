#!/usr/bin/env python3
"""Checks a Welcome picture as shown (a binary PPM, P6): its size is the 164x314 drawing at the scale, and the
program icon's tile in it is square and 112 px at the scale, so the picture is neither stretched nor blown up.

PictureCheck.py <picture.ppm> <scale, 1.0 for 96 DPI>
Where the page is shorter than the drawing at the scale (Wine's pages are about 3 % short at 150 % and 8 % at
200 %), the picture may be shown at the page's height instead, down to MIN_SHOWN of the scale, as long as it
keeps the drawing's shape: its width and the tile then follow its height.
Prints the measures; exit code 1, with each difference (expected and actual), when one is off."""
import sys

SIDE = (164, 314)         # the Welcome picture at 100 %
TILE = 112                # the icon's tile at 100 %: 28 of the 32 units of a 128 px icon
TILE_COLOUR = (0x1D, 0x4E, 0xD8)
# The background's blue comes within about 18 of the tile's in one channel; a resized picture blurs edges.
TOLERANCE = 12
SQUARE = 0.02             # the old installer's stretch made the tile about 16 % too wide
# The background's colours at the picture's top and bottom: corners of another colour mean the picture is
# clipped or shifted within its control.
TOP_COLOUR, BOTTOM_COLOUR = (0x3B, 0x82, 0xF6), (0x17, 0x25, 0x54)
CORNER_TOLERANCE = 16
MIN_SHOWN = 0.85


def read_ppm(path):
    data = open(path, "rb").read()
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        start = position
        while not data[position:position + 1].isspace():
            position += 1
        fields.append(data[start:position])
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[position + 1:position + 1 + width * height * 3]


def tile_box(width, height, pixels):
    """The bounding box (left, top, width, height) of the largest 4-connected patch of the tile's colour."""
    mask = bytearray(width * height)
    for index in range(width * height):
        r, g, b = pixels[3 * index:3 * index + 3]
        if (abs(r - TILE_COLOUR[0]) <= TOLERANCE and abs(g - TILE_COLOUR[1]) <= TOLERANCE
                and abs(b - TILE_COLOUR[2]) <= TOLERANCE):
            mask[index] = 1
    best, best_size = None, 0
    for start in range(width * height):
        if mask[start] != 1:
            continue
        mask[start] = 2
        stack, size = [start], 0
        left, top, right, bottom = width, height, -1, -1
        while stack:
            index = stack.pop()
            size += 1
            x, y = index % width, index // width
            left, right, top, bottom = min(left, x), max(right, x), min(top, y), max(bottom, y)
            for near, inside in ((index - 1, x > 0), (index + 1, x < width - 1),
                                 (index - width, y > 0), (index + width, y < height - 1)):
                if inside and mask[near] == 1:
                    mask[near] = 2
                    stack.append(near)
        if size > best_size:
            best, best_size = (left, top, right - left + 1, bottom - top + 1), size
    return best


def main():
    path, scale = sys.argv[1], float(sys.argv[2])
    width, height, pixels = read_ppm(path)
    failures = []
    # The scale the picture is shown at: the screen's, or a little less on a page too short for it.
    shown = scale
    if MIN_SHOWN * scale * SIDE[1] <= height < round(scale * SIDE[1]) - 2:
        shown = height / SIDE[1]
    expected = tuple(round(length * shown) for length in SIDE)
    if abs(width - expected[0]) > 2 or abs(height - expected[1]) > 2:
        failures.append(f"picture shown at {width}x{height}, expected {expected[0]}x{expected[1]} (+-2)")
    for name, x, y, colour in (("top left", 0, 0, TOP_COLOUR), ("top right", width - 1, 0, TOP_COLOUR),
                               ("bottom left", 0, height - 1, BOTTOM_COLOUR),
                               ("bottom right", width - 1, height - 1, BOTTOM_COLOUR)):
        actual = tuple(pixels[3 * (y * width + x):3 * (y * width + x) + 3])
        if len(actual) != 3 or max(abs(a - c) for a, c in zip(actual, colour)) > CORNER_TOLERANCE:
            failures.append(f"{name} corner #{bytes(actual).hex()}, expected the background's "
                            f"#{bytes(colour).hex()} (+-{CORNER_TOLERANCE}): the picture does not fill its place")
    box = tile_box(width, height, pixels)
    if box is None:
        failures.append(f"no pixel of the tile's colour #{bytes(TILE_COLOUR).hex()} in the picture")
    else:
        left, top, tile_width, tile_height = box
        print(f"{path}: picture {width}x{height}, tile {tile_width}x{tile_height} at {left},{top}")
        if abs(tile_width - tile_height) > SQUARE * max(tile_width, tile_height):
            failures.append(f"tile not square: {tile_width}x{tile_height} "
                            f"(width/height {tile_width / tile_height:.3f}, expected 1 +-{SQUARE})")
        size = round(TILE * shown)
        for name, length in (("width", tile_width), ("height", tile_height)):
            if abs(length - size) > max(2, SQUARE * size):
                failures.append(f"tile {name} {length}, expected {size} (+-{max(2, round(SQUARE * size))})")
    if failures:
        sys.exit("\n".join(f"{path}: {failure}" for failure in failures))


main()
