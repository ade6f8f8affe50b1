#!/usr/bin/env python3
"""Writes res/stub.ico: the stub's "MainIcon", 32x32 and 16x16, 32-bit colour.

A blue rounded tile with a white arrow pointing down into a tray: a setup that
unpacks. Kept as a script so the icon can be remade without an image editor.
"""
import struct
import sys


def pixel(x, y, n):
    # Coordinates scaled to a 32-unit grid.
    u, v = x * 32 / n, y * 32 / n
    inside = 1 <= u < 31 and 1 <= v < 31
    corner = min(u - 1, 30 - u, v - 1, 30 - v)
    if not inside or (corner < 3 and ((u < 4 or u > 27) and (v < 4 or v > 27))
                      and ((u - (4 if u < 16 else 27)) ** 2 + (v - (4 if v < 16 else 27)) ** 2) > 9):
        return (0, 0, 0, 0)
    white = (255, 255, 255, 255)
    # arrow shaft, arrow head, tray
    if 14 <= u < 18 and 6 <= v < 16:
        return white
    if 16 <= v < 21 and abs(u - 16) < (21 - v) * 1.4:
        return white
    if 23 <= v < 26 and 7 <= u < 25:
        return white
    if 19 <= v < 26 and (7 <= u < 10 or 22 <= u < 25):
        return white
    return (0xC0, 0x60, 0x20, 255)  # BGRA: a strong blue


def image(n):
    rows = []
    for y in range(n - 1, -1, -1):  # bottom-up
        rows.append(b"".join(bytes(pixel(x, y, n)) for x in range(n)))
    xor = b"".join(rows)
    mask_row = ((n + 31) // 32) * 4
    andmask = b"\0" * (mask_row * n)
    header = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
    return header + xor + andmask


def main():
    sizes = [32, 16]
    images = [image(n) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    out += b"".join(images)
    with open(sys.argv[1] if len(sys.argv) > 1 else "res/stub.ico", "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
