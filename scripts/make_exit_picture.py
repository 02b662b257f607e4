#!/usr/bin/env python3
"""Writes data/Images/exiting.gif, the picture of the exit wait window: a ring of twelve dots
whose bright dot walks round once a second. 32 x 32 pixels, a 16-colour global table, twelve
frames of 100 ms each, every frame cleared to the background afterwards (disposal 2); the
background index is transparent.

Run it again after changing the drawing: python3 scripts/make_exit_picture.py
"""
import math
import os
import struct
import sys

SIZE = 32
FRAMES = 12
DELAY_CS = 10  # hundredths of a second
# Index 0 is the background; 1..12 fade from the bright head of the ring to its tail.
PALETTE = [(0xF0, 0xF0, 0xF0)]
for step in range(12):
    mix = step / 11.0
    PALETTE.append(tuple(int(a + (b - a) * mix) for a, b in zip((0x1F, 0x5F, 0xB8), (0xD8, 0xE0, 0xEC))))
PALETTE += [(0, 0, 0)] * (16 - len(PALETTE))


def frame_pixels(head):
    pixels = bytearray(SIZE * SIZE)
    centre = (SIZE - 1) / 2.0
    for dot in range(12):
        angle = 2 * math.pi * dot / 12 - math.pi / 2
        cx = centre + 11 * math.cos(angle)
        cy = centre + 11 * math.sin(angle)
        shade = 1 + (head - dot) % 12
        for y in range(SIZE):
            for x in range(SIZE):
                if (x - cx) ** 2 + (y - cy) ** 2 <= 2.6 ** 2:
                    pixels[y * SIZE + x] = shade
    return pixels


def lzw(pixels, min_code_size):
    """GIF's variable-width LZW, codes packed least significant bit first."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    table = {bytes([i]): i for i in range(clear)}
    next_code, width = end + 1, min_code_size + 1
    out, bit_buffer, bit_count = bytearray(), 0, 0

    def emit(code):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += width
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    emit(clear)
    current = b""
    for value in pixels:
        candidate = current + bytes([value])
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear)
            table = {bytes([i]): i for i in range(clear)}
            next_code, width = end + 1, min_code_size + 1
        current = bytes([value])
    if current:
        emit(table[current])
    emit(end)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def sub_blocks(data):
    blocks = bytearray()
    for start in range(0, len(data), 255):
        chunk = data[start:start + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks) + b"\x00"


def gif():
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", SIZE, SIZE, 0xF3, 0, 0)  # global table of 16 colours
    for colour in PALETTE:
        out += bytes(colour)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for head in range(FRAMES):
        # Disposal 2 and index 0 transparent, so the ring sits on whatever the window paints.
        out += b"\x21\xF9\x04" + bytes([(2 << 2) | 1]) + struct.pack("<H", DELAY_CS) + b"\x00\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        out += b"\x04" + sub_blocks(lzw(frame_pixels(head), 4))
    out += b"\x3B"
    return bytes(out)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "data", "Images", "exiting.gif")
    with open(target, "wb") as file:
        file.write(gif())


if __name__ == "__main__":
    main()
