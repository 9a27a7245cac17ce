#!/usr/bin/env python3
"""Writes small four-channel "M.K." modules, the way a tracker saves them, for
the module tool's tests.

    make_tune.py OUT.mod [RULES.mod]

OUT.mod: a looped single-cycle sine and a noise burst, a C major scale, then
vibrato, tone portamento, a volume slide, a sample offset, a speed change and
a pattern break. RULES.mod: one pattern with what the show's player does not
play as ProTracker does (fine-tuned samples, a tempo, an arpeggio, a
retrigger, a slide's memory, a sample number without a note, notes outside
ProTracker's range) and the E8x that neither player plays.

The module is made here, independently of the player's own test builder,
so that both sides of the format are checked against each other.
"""
import math
import struct
import sys

SCALE = [428, 381, 339, 320, 285, 254, 226, 214]  # C-2 .. C-3
SINE_BYTES = 32


def sample_header(name, data_bytes, volume, loop_start=0, loop_bytes=2):
    return struct.pack(">22sHBBHH", name.encode(), data_bytes // 2, 0, volume,
                       loop_start // 2, loop_bytes // 2)


def cell(period=0, sample=0, effect=0, param=0):
    return bytes([(sample & 0x10) | (period >> 8), period & 0xFF,
                  ((sample & 0x0F) << 4) | effect, param])


def sine_bytes():
    return bytes(int(round(100 * math.sin(2 * math.pi * i / SINE_BYTES))) & 0xFF
                 for i in range(SINE_BYTES))


def write(path, title, samples, rows):
    """samples: (name, data, volume, loop_start, loop_bytes, finetune); rows of 4 cells."""
    header = title.encode().ljust(20, b"\0")
    for name, data, volume, loop_start, loop_bytes, finetune in samples:
        header += struct.pack(">22sHBBHH", name.encode(), len(data) // 2, finetune & 0x0F, volume,
                              loop_start // 2, loop_bytes // 2)
    header += b"\0" * 30 * (31 - len(samples))
    patterns = len(rows) // 64
    header += bytes([patterns, 127]) + bytes(range(patterns)) + b"\0" * (128 - patterns) + b"M.K."
    assert len(header) == 1084
    with open(path, "wb") as f:
        f.write(header)
        for row in rows:
            f.write(b"".join(row))
        for sample in samples:
            f.write(sample[1])


def rules(path):
    rows = [[cell() for _ in range(4)] for _ in range(64)]
    rows[0][0] = cell(428, 1, 0x0, 0x37)   # C-2 with an arpeggio
    rows[0][2] = cell(effect=0xF, param=5)
    rows[0][3] = cell(effect=0xF, param=0x40)  # tempo 64
    rows[4][1] = cell(381, 2, 0xE, 0x93)   # retrigger
    rows[8][0] = cell(339, 1, 0x4, 0x48)   # vibrato
    rows[16][0] = cell(effect=0x1)         # 100: a slide's memory
    rows[20][0] = cell(0, 2)               # a sample number without a note
    rows[24][0] = cell(effect=0xE, param=0x80)
    rows[32][0] = cell(1712, 1)            # below C-1
    rows[36][0] = cell(100, 1)             # above B-3
    sine = sine_bytes()
    write(path, "hazeloop tool rules",
          [("sine", sine, 64, 0, len(sine), 3), ("low sine", sine, 48, 0, len(sine), -2)], rows)


def main(path):
    sine = bytes(int(round(100 * math.sin(2 * math.pi * i / SINE_BYTES))) & 0xFF
                 for i in range(SINE_BYTES))
    seed, noise = 1, bytearray()
    for i in range(2000):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        noise.append(int(((seed >> 16) % 200 - 100) * (1 - i / 2000)) & 0xFF)

    header = b"hazeloop tool tune".ljust(20, b"\0")
    header += sample_header("sine", len(sine), 64, 0, len(sine))
    header += sample_header("noise", len(noise), 48)
    header += b"\0" * 30 * 29
    header += bytes([2, 127]) + bytes([0, 1]) + b"\0" * 126 + b"M.K."
    assert len(header) == 1084

    rows = [[cell() for _ in range(4)] for _ in range(128)]
    # Pattern 0: the scale on channel 1 at speed 5, one note every 4 rows.
    rows[0][3] = cell(effect=0xF, param=5)
    for i, period in enumerate(SCALE):
        rows[4 * i][0] = cell(period, 1)
    rows[32][0] = cell(254, 1, 0x4, 0x48)       # A-2 with vibrato
    rows[33][0] = cell(effect=0x4, param=0x00)
    rows[40][0] = cell(428, 1)                  # C-2, then glide up to C-3
    rows[41][0] = cell(214, 0, 0x3, 0x10)
    rows[42][0] = cell(effect=0x3)
    rows[48][0] = cell(effect=0xA, param=0x04)  # fade out
    rows[56][0] = cell(effect=0xC, param=0x00)
    # Pattern 1: noise on channel 2, a held note with a sample offset on 3,
    # and a break to row 10 of the next order (the song's start) at row 31.
    for r in range(64, 96, 8):
        rows[r][1] = cell(428, 2)
    rows[64][2] = cell(320, 2, 0x9, 0x04)
    rows[64 + 31][1] = cell(effect=0xD, param=0x10)

    with open(path, "wb") as f:
        f.write(header)
        for row in rows:
            f.write(b"".join(row))
        f.write(sine)
        f.write(bytes(noise))


if __name__ == "__main__":
    main(sys.argv[1])
    if len(sys.argv) > 2:
        rules(sys.argv[2])
