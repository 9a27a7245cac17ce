#!/usr/bin/env python3
"""The module tool as a user meets it: info, trace and render of a module
that make_tune.py writes, checked against what the tune holds (its notes'
pitches in the sound, its rows in the trace), and its errors.

    tool_test.py HAZELOOP_MOD WORK_DIR
"""
import json
import math
import os
import signal
import stat
import struct
import subprocess
import sys
import time
import unittest

TOOL = None
WORK = None
HERE = os.path.dirname(os.path.abspath(__file__))
SCALE = [428, 381, 339, 320, 285, 254, 226, 214]
FRAMES_PER_TICK = 909
SPEED = 5


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=120)


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[0:4] == b"RIFF" and data[8:16] == b"WAVEfmt "
    fmt, channels, rate, _, block, bits = struct.unpack("<HHIIHH", data[20:36])
    assert fmt == 1 and data[36:40] == b"data"
    size = struct.unpack("<I", data[40:44])[0]
    assert struct.unpack("<I", data[4:8])[0] == 36 + size + (size & 1)
    return channels, rate, bits, data[44:44 + size]


def wait_catching(proc, sig):
    """Waits until the tool has its handler for sig, so that the signal is
    its to answer."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and proc.poll() is None:
        with open("/proc/%d/status" % proc.pid) as f:
            for line in f:
                if line.startswith("SigCgt:") and int(line.split()[1], 16) >> (sig - 1) & 1:
                    return True
        time.sleep(0.005)
    return False


def goertzel_power(samples, rate, freq):
    w = 2 * math.pi * freq / rate
    c = 2 * math.cos(w)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + c * s1 - s2, s1
    return s1 * s1 + s2 * s2 - c * s1 * s2


class ModTool(unittest.TestCase):
    def assert_notes(self, mono, rate, tick, onset, what):
        """Each note of the scale stands out at its pitch, from its second tick on."""
        for i, period in enumerate(SCALE):
            start = onset + (4 * i * SPEED + 1) * tick
            n = 18 * tick
            window = [x * (0.5 - 0.5 * math.cos(2 * math.pi * k / n))
                      for k, x in enumerate(mono[start:start + n])]
            f = 3579546 / (period * 32)
            here = goertzel_power(window, rate, f)
            for other in (f * 2 ** (-2 / 12), f * 2 ** (2 / 12)):
                self.assertGreater(here, 50 * goertzel_power(window, rate, other), (what, period, f))

    @classmethod
    def setUpClass(cls):
        cls.tune = os.path.join(WORK, "tune.mod")
        subprocess.run([sys.executable, os.path.join(HERE, "make_tune.py"), cls.tune], check=True)

    def test_info_tells_what_the_module_holds(self):
        r = run("info", self.tune)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn('tag       "M.K."', r.stdout)
        self.assertIn("channels  4", r.stdout)
        self.assertIn("song      2 orders", r.stdout)
        self.assertIn("patterns  2", r.stdout)
        self.assertIn("(480 ticks of 909 frames at 45454 Hz)", r.stdout)
        self.assertRegex(r.stdout, r'1  "sine" +32  0-32 +64')
        self.assertRegex(r.stdout, r'2  "noise" +2000  - +48')
        self.assertIn("effects   3 4 9 A C D F\n", r.stdout)

    def test_trace_follows_the_rows(self):
        r = run("trace", self.tune)
        self.assertEqual(r.returncode, 0, r.stderr)
        ticks = [json.loads(line) for line in r.stdout.splitlines()]
        # 64 rows of pattern 0 and 32 of pattern 1 at speed 5; then the break
        # to row 10 of order 0, a row already played: the song's end.
        self.assertEqual(len(ticks), 96 * SPEED)
        self.assertEqual([t["tick"] for t in ticks[:3]], [1, 2, 3])
        self.assertEqual((ticks[-1]["order"], ticks[-1]["row"]), (0, 10))
        for t in ticks:
            n = t["tick"] - 1
            if n < 64 * SPEED + 31 * SPEED:
                row = n // SPEED + 1
                self.assertEqual((t["order"], t["row"]), (row // 64, row % 64), t)
        for i, period in enumerate(SCALE):
            t = ticks[4 * i * SPEED]  # the row tick of the note
            self.assertEqual(t["channels"][0]["period"], period)
            self.assertEqual(t["channels"][0]["active"], 1)
        # The glide from C-2 toward C-3, 16 per tick on the ticks between rows.
        glide = [ticks[41 * SPEED + k]["channels"][0]["period"] for k in range(5)]
        self.assertEqual(glide, [428, 412, 396, 380, 364])
        self.assertEqual(len(run("trace", self.tune, "--ticks", "7").stdout.splitlines()), 7)

    def test_render_plays_the_notes(self):
        out = os.path.join(WORK, "tune.wav")
        r = run("render", self.tune, "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        channels, rate, bits, pcm = read_wav(out)
        self.assertEqual((channels, rate, bits), (2, 45454, 16))
        frames = len(pcm) // 4
        self.assertEqual(frames, 96 * SPEED * FRAMES_PER_TICK)
        values = struct.unpack("<%dh" % (2 * frames), pcm)
        mono = [values[2 * i] + values[2 * i + 1] for i in range(frames)]
        self.assert_notes(mono, rate, FRAMES_PER_TICK, 0, "mixer")
        # Cross-fed: channel 1 plays left, a quarter of it reaches the right.
        left = sum(abs(values[2 * i]) for i in range(FRAMES_PER_TICK, 20 * FRAMES_PER_TICK))
        right = sum(abs(values[2 * i + 1]) for i in range(FRAMES_PER_TICK, 20 * FRAMES_PER_TICK))
        self.assertAlmostEqual(right / left, 1 / 3, delta=0.02)

    def test_render_formats_and_length(self):
        out = os.path.join(WORK, "short.wav")
        r = run("render", self.tune, "-o", out, "--bits", "8", "--mix", "mono", "--rate", "22222",
                "--seconds", "2")
        self.assertEqual(r.returncode, 0, r.stderr)
        channels, rate, bits, pcm = read_wav(out)
        self.assertEqual((channels, rate, bits, len(pcm)), (1, 22222, 8, 44444))
        # Unsigned bytes around 80h: the sine's 100 x 64 reaches 80h +- 25.
        self.assertEqual(max(pcm), 0x80 + 25)
        self.assertEqual(min(pcm), 0x80 - 25)
        r = run("render", self.tune, "-o", out, "--rate", "50000")
        self.assertEqual(r.returncode, 64)

    def test_device_render_plays_the_file_through_the_card(self):
        # The file, not the embedded soundtrack, through the show's own sound
        # start: 96 rows at speed 5 (9.6 s) and the notes' pitches, at 48 kHz.
        tick = 48000 // 50
        for device in ("sb16", "gus"):
            out = os.path.join(WORK, "device-%s.wav" % device)
            r = run("render", self.tune, "--device", device, "-o", out)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("(to the song's end)", r.stderr)
            channels, rate, bits, pcm = read_wav(out)
            self.assertEqual((channels, rate, bits), (2, 48000, 16))
            frames = len(pcm) // 4
            self.assertAlmostEqual(frames / 48000, 9.6 + 0.08, delta=0.1)
            values = struct.unpack("<%dh" % (2 * frames), pcm)
            mono = [values[2 * i] + values[2 * i + 1] for i in range(frames)]
            onset = next(i for i, x in enumerate(mono) if abs(x) > 200)
            self.assert_notes(mono, rate, tick, onset, device)
        r = run("render", self.tune, "--device", "adlib", "-o", os.path.join(WORK, "x.wav"))
        self.assertEqual(r.returncode, 64)
        self.assertIn("not a sound set-up (sb16, sbpro", r.stderr)

    def test_errors_name_the_file_and_leave_nothing_behind(self):
        missing = os.path.join(WORK, "missing.mod")
        r = run("info", missing)
        self.assertEqual(r.returncode, 66)
        self.assertEqual(r.stderr.count("\n"), 1)
        self.assertIn(missing + ": cannot read the file: No such file or directory", r.stderr)

        cut = os.path.join(WORK, "cut.mod")
        with open(self.tune, "rb") as f, open(cut, "wb") as g:
            g.write(f.read()[:2000])
        out_dir = os.path.join(WORK, "out")
        os.makedirs(out_dir, exist_ok=True)
        for device in ([], ["--device", "gus"]):
            r = run("render", cut, "-o", os.path.join(out_dir, "cut.wav"), *device)
            self.assertEqual(r.returncode, 2)
            self.assertEqual(r.stderr,
                             "hazeloop-mod: %s: Error en la lectura de los patrones "
                             "(the file ends inside the patterns)\n" % cut)
            self.assertEqual(os.listdir(out_dir), [])

        r = run("render", self.tune, "-o", os.path.join(WORK, "no", "such", "dir", "x.wav"))
        self.assertEqual(r.returncode, 73)
        self.assertIn("x.wav", r.stderr)
        self.assertEqual(r.stderr.count("\n"), 1)

    def test_reading_a_fifo_never_blocks_without_end(self):
        fifo = os.path.join(WORK, "no-writer.mod")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        out = os.path.join(WORK, "fifo.wav")
        # A FIFO with no writer: a signal ends the wait, in every subcommand.
        for args, sig, name in ((["info", fifo], signal.SIGINT, "SIGINT"),
                                (["trace", fifo], signal.SIGTERM, "SIGTERM"),
                                (["render", fifo, "-o", out], signal.SIGTERM, "SIGTERM")):
            p = subprocess.Popen([TOOL, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 text=True)
            self.assertTrue(wait_catching(p, sig), args)
            p.send_signal(sig)
            _, err = p.communicate(timeout=60)
            self.assertEqual(p.returncode, 130, err)
            self.assertEqual(err, "hazeloop-mod: interrupted by %s; nothing written\n" % name)
            self.assertFalse(os.path.exists(out))
        # Without one, the wait has an end of its own.
        r = run("info", fifo)
        self.assertEqual(r.returncode, 66)
        self.assertEqual(r.stderr, "hazeloop-mod: %s: cannot read the file: not all of it came "
                                   "within 10 s\n" % fifo)
        # A pipe with a writer reads as a file does.
        with open(self.tune, "rb") as f:
            tune = f.read()
        r = subprocess.run([TOOL, "info", "/dev/stdin"], input=tune, capture_output=True,
                           timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"(480 ticks of 909 frames at 45454 Hz)", r.stdout)

    def test_devices_and_pipes_are_written_in_place(self):
        r = run("render", self.tune, "-o", "/dev/full")
        self.assertEqual(r.returncode, 74)
        self.assertEqual(r.stderr, "hazeloop-mod: cannot write /dev/full: No space left on device\n")
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/full").st_mode))
        whole = os.path.join(WORK, "whole.wav")
        args = ["render", self.tune, "-q", "--seconds", "1", "-o"]
        self.assertEqual(run(*args, whole).returncode, 0)
        with open(whole, "rb") as f:
            expected = f.read()
        # Through a pipe the sizes say "to the end of the stream"; to
        # standard output sent to a file they are filled in.
        r = subprocess.run([TOOL, *args, "-"], capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"".join([expected[:4], b"\xff" * 4, expected[8:40], b"\xff" * 4,
                                             expected[44:]]))
        to_file = os.path.join(WORK, "stdout.wav")
        with open(to_file, "wb") as f:
            self.assertEqual(subprocess.run([TOOL, *args, "-"], stdout=f, timeout=120).returncode, 0)
        with open(to_file, "rb") as f:
            self.assertEqual(f.read(), expected)


if __name__ == "__main__":
    TOOL, WORK = sys.argv[1], sys.argv[2]
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
