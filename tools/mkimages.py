#!/usr/bin/env python3
"""Turns the text pixel art in tools/art/ into Windows image files.

    mkimages.py bitmap ART OUT.bmp   every image of ART side by side, one cell
                                     each, as a palette bitmap (at most 16 colours)
    mkimages.py icon ART OUT.ico     every image of ART as one entry of an icon
                                     (32 bits with alpha, plus the AND mask)

Art file, line by line ('#' starts a comment line):
    colour C RRGGBB text    the character C paints that colour
    colour C none text      C is transparent (icons only)
    cells N                 the bitmap strip has N cells; undrawn cells are
                            filled with the background
    background C            the character that fills undrawn cells
    image W H text          followed by exactly H rows of W characters
"""
import struct
import sys


class ArtError(Exception):
    pass


def parse(path):
    colours = {}          # char -> (r, g, b) or None for transparent
    order = []            # chars in legend order (palette order)
    images = []           # (width, height, rows, label)
    cells = None
    background = None
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f]
    i = 0
    while i < len(lines):
        line = lines[i]
        where = "%s:%d" % (path, i + 1)
        i += 1
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        key = words[0]
        if key == "colour":
            if len(words) < 3 or len(words[1]) != 1:
                raise ArtError(where + ": colour C RRGGBB|none [text]")
            char, value = words[1], words[2]
            if char in colours:
                raise ArtError(where + ": colour %r defined twice" % char)
            if value == "none":
                colours[char] = None
            else:
                if len(value) != 6:
                    raise ArtError(where + ": colour must be RRGGBB")
                colours[char] = tuple(int(value[k:k + 2], 16) for k in (0, 2, 4))
            order.append(char)
        elif key == "cells":
            cells = int(words[1])
        elif key == "background":
            background = words[1]
        elif key == "image":
            width, height = int(words[1]), int(words[2])
            label = " ".join(words[3:])
            rows = lines[i:i + height]
            if len(rows) != height:
                raise ArtError(where + ": %s needs %d rows" % (label, height))
            for n, row in enumerate(rows):
                if len(row) != width:
                    raise ArtError("%s:%d: row of %s has %d characters, not %d"
                                   % (path, i + n + 1, label, len(row), width))
                for char in row:
                    if char not in colours:
                        raise ArtError("%s:%d: %r is not in the legend" % (path, i + n + 1, char))
            images.append((width, height, rows, label))
            i += height
        else:
            raise ArtError(where + ": unknown line %r" % line)
    if not images:
        raise ArtError(path + ": no image")
    return colours, order, images, cells, background


def write_bitmap(art, out):
    colours, order, images, cells, background = art
    width, height = images[0][0], images[0][1]
    if any((w, h) != (width, height) for w, h, _, _ in images):
        raise ArtError("every cell of a strip must have the same size")
    if len(order) > 16:
        raise ArtError("a 16-colour bitmap takes at most 16 colours")
    if any(colours[c] is None for c in order):
        raise ArtError("a bitmap has no transparent colour; use the mask colour")
    count = cells if cells is not None else len(images)
    if count < len(images):
        raise ArtError("more images than cells")
    blank = [background * width] * height if count > len(images) else None
    if blank is not None and background not in colours:
        raise ArtError("cells to fill need a background colour from the legend")
    strip = [img[2] for img in images] + [blank] * (count - len(images))
    index = {c: n for n, c in enumerate(order)}
    total_width = width * count
    stride = ((total_width * 4 + 31) // 32) * 4
    pixels = bytearray()
    for y in range(height - 1, -1, -1):          # bottom-up
        row = "".join(cell[y] for cell in strip)
        line = bytearray(stride)
        for x, char in enumerate(row):
            value = index[char]
            if x % 2 == 0:
                line[x // 2] |= value << 4
            else:
                line[x // 2] |= value
        pixels += line
    palette = bytearray()
    for n in range(16):
        r, g, b = colours[order[n]] if n < len(order) else (0, 0, 0)
        palette += bytes((b, g, r, 0))
    info = struct.pack("<IiiHHIIiiII", 40, total_width, height, 1, 4, 0, len(pixels), 2835, 2835, 16, 0)
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    with open(out, "wb") as f:
        f.write(header + info + palette + pixels)


def icon_entry(colours, width, height, rows):
    colour_bytes = bytearray()
    mask_stride = ((width + 31) // 32) * 4
    mask = bytearray()
    for y in range(height - 1, -1, -1):          # bottom-up
        mask_line = bytearray(mask_stride)
        for x, char in enumerate(rows[y]):
            rgb = colours[char]
            if rgb is None:
                colour_bytes += bytes((0, 0, 0, 0))
                mask_line[x // 8] |= 0x80 >> (x % 8)
            else:
                colour_bytes += bytes((rgb[2], rgb[1], rgb[0], 255))
        mask += mask_line
    info = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0,
                       len(colour_bytes) + len(mask), 0, 0, 0, 0)
    return info + colour_bytes + mask


def write_icon(art, out):
    colours, _, images, _, _ = art
    entries = [icon_entry(colours, w, h, rows) for w, h, rows, _ in images]
    directory = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    table = bytearray()
    for (w, h, _, _), data in zip(images, entries):
        if w > 256 or h > 256:
            raise ArtError("an icon image is at most 256 pixels wide")
        table += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(directory + table + b"".join(entries))


def main(argv):
    if len(argv) != 4 or argv[1] not in ("bitmap", "icon"):
        sys.stderr.write(__doc__)
        return 2
    try:
        art = parse(argv[2])
        (write_bitmap if argv[1] == "bitmap" else write_icon)(art, argv[3])
    except (ArtError, OSError, ValueError) as error:
        sys.stderr.write("mkimages: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
