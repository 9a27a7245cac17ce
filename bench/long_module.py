#!/usr/bin/env python3
"""Writes a long four-channel "M.K." module for the speed benchmarks: 65
patterns of 64 rows at the default speed (6 ticks of 20 ms a row), 499.2 s
in all, with all four channels sounding all the time (looped samples: a
saw bass, a square lead, a sine pad, a noise hat), a note on every channel
every two to four rows, the notes walking a minor scale so that no two
patterns are alike.

    long_module.py OUT.mod

Made here from formulas, like the module tool's test tune, so that the
benchmarks need no file from elsewhere.
"""
import math
import struct
import sys

PATTERNS = 65
# C-1 .. B-3: the ProTracker period table's three octaves, minor scale.
SCALE = [856, 762, 720, 640, 570, 538, 480,
         428, 381, 360, 320, 285, 269, 240,
         214, 190, 180, 160, 143, 135, 120]


def sample_header(name, data, volume):
    # Looped over the whole sample.
    return struct.pack(">22sHBBHH", name.encode(), len(data) // 2, 0, volume, 0, len(data) // 2)


def cell(period=0, sample=0, effect=0, param=0):
    return bytes([(sample & 0x10) | (period >> 8), period & 0xFF,
                  ((sample & 0x0F) << 4) | effect, param])


def signed(v):
    return int(max(-128, min(127, round(v)))) & 0xFF


def main(path):
    saw = bytes(signed(-100 + 200 * i / 64) for i in range(64))
    square = bytes(signed(90 if i < 16 else -90) for i in range(32))
    sine = bytes(signed(110 * math.sin(2 * math.pi * i / 128)) for i in range(128))
    seed, noise = 7, bytearray()
    for _ in range(1024):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        noise.append(signed((seed >> 16) % 160 - 80))
    samples = [("saw bass", saw, 48), ("square lead", square, 36),
               ("sine pad", sine, 40), ("noise hat", bytes(noise), 20)]

    header = b"hazeloop bench".ljust(20, b"\0")
    for name, data, volume in samples:
        header += sample_header(name, data, volume)
    header += b"\0" * 30 * (31 - len(samples))
    orders = list(range(PATTERNS))
    header += bytes([PATTERNS, 127]) + bytes(orders + [0] * (128 - PATTERNS)) + b"M.K."
    assert len(header) == 1084

    with open(path, "wb") as f:
        f.write(header)
        for p in range(PATTERNS):
            for row in range(64):
                step = p * 64 + row
                cells = [cell() for _ in range(4)]
                if row % 4 == 0:
                    cells[0] = cell(SCALE[(step // 4 * 3) % 7], 1)
                if row % 2 == 0:
                    cells[1] = cell(SCALE[7 + (step // 2 * 5 + p) % 14], 2)
                if row % 8 == 0:
                    cells[2] = cell(SCALE[7 + (step // 8 + p) % 7], 3)
                if row % 2 == 1:
                    cells[3] = cell(SCALE[14 + step % 7], 4)
                f.write(b"".join(cells))
        for _, data, _ in samples:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
