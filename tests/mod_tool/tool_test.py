#!/usr/bin/env python3
"""The module tool as a user meets it: info, trace, render and play of the
modules that make_tune.py writes, checked against what they hold (the notes'
pitches in the sound, the rows in the trace, what the report says), its
errors, and its manual page against its --help.

    tool_test.py HAZELOOP_MOD WORK_DIR SOURCE_DIR [TEST...]

TEST names a test (ModTool.test_render_plays_the_notes) to run alone; ctest
runs each in its own WORK_DIR, side by side.

play runs without a sound card: SDL's disk driver writes what would be
heard to a file, and the keys come through a pseudo-terminal.
"""
import concurrent.futures
import fcntl
import json
import math
import os
import pty
import re
import select
import signal
import stat
import struct
import subprocess
import sys
import termios
import time
import unittest

TOOL = None
WORK = None
SOURCE = None
HERE = os.path.dirname(os.path.abspath(__file__))
SCALE = [428, 381, 339, 320, 285, 254, 226, 214]
FRAMES_PER_TICK = 909
SPEED = 5
NTSC = 3579546  # the show's player's period clock
PAL = 3546895   # ProTracker's


def run(*args, env=None):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=120,
                          env=env, stdin=subprocess.DEVNULL)


def disk_env(raw, delay="1"):
    """SDL's disk driver writing to raw, at the given milliseconds per buffer."""
    return dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw,
                SDL_DISKAUDIODELAY=delay)


def nonzero_samples(data):
    """The 16-bit samples that are not 0, in order: the sound with the
    silence that an audio device fills in while it waits taken out."""
    values = struct.unpack("<%dh" % (len(data) // 2), data[:len(data) // 2 * 2])
    return [v for v in values if v != 0]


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
    def assert_notes(self, mono, rate, tick, onset, what, clock=NTSC):
        """Each note of the scale stands out at its pitch, from its second tick on."""
        for i, period in enumerate(SCALE):
            start = onset + (4 * i * SPEED + 1) * tick
            n = 18 * tick
            window = [x * (0.5 - 0.5 * math.cos(2 * math.pi * k / n))
                      for k, x in enumerate(mono[start:start + n])]
            f = clock / (period * 32)
            here = goertzel_power(window, rate, f)
            for other in (f * 2 ** (-2 / 12), f * 2 ** (2 / 12)):
                self.assertGreater(here, 50 * goertzel_power(window, rate, other), (what, period, f))

    @classmethod
    def setUpClass(cls):
        cls.tune = os.path.join(WORK, "tune.mod")
        cls.rules = os.path.join(WORK, "rules.mod")
        subprocess.run([sys.executable, os.path.join(HERE, "make_tune.py"), cls.tune, cls.rules],
                       check=True)

    def assert_render_refuses(self, cases):
        """Each (args, message): render refuses in one line with exit code 64."""
        for args, message in cases:
            r = run("render", self.tune, *args, "-o", os.path.join(WORK, "refused.wav"))
            self.assertEqual(r.returncode, 64, args)
            self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
            self.assertIn(message, r.stderr)

    def mono_of(self, wav):
        channels, rate, bits, pcm = read_wav(wav)
        frames = len(pcm) // 4
        values = struct.unpack("<%dh" % (2 * frames), pcm)
        return rate, [values[2 * i] + values[2 * i + 1] for i in range(frames)]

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
        self.assertIn("player    the show's player\n", r.stdout)

    def test_info_says_what_is_not_played_as_protracker_plays_it(self):
        r = run("info", self.rules)
        self.assertEqual(r.returncode, 0, r.stderr)
        # The show's player ignores the tempo, so the lengths differ: 64
        # rows of 5 ticks at 50 a second, and at tempo 64 from the second tick.
        self.assertIn("length    0:06.4 until the song repeats", r.stdout)
        self.assertIn("          0:12.5 with ProTracker's rules (320 ticks)", r.stdout)
        for line in [
                "fine-tune: 2 samples (slots 1 and 2) have one; the show's player plays them "
                "untuned, up to 38 cents off",
                "tempo: F40 (tempo 64) in 1 cell: ignored",
                "0xy arpeggio in 1 cell: ignored by the show's player",
                "E9x retrigger in 1 cell: ignored by the show's player",
                "E8x in 1 cell: ignored",
                "1xx, 2xx, E1x, E2x, EAx or EBx of 0 in 1 cell",
                "a sample number without a note in 1 cell",
                "1 note below C-1", "1 note above B-3"]:
            self.assertIn(line, r.stdout)
        self.assertRegex(r.stdout, r'1  "sine" +32  0-32 +64 +3\n')
        self.assertRegex(r.stdout, r'2  "low sine" +32  0-32 +48 +-2\n')

        # The same for scripts. The ProTracker core takes the notes outside
        # ProTracker's range for a PC tracker's, which plays E8x as panning;
        # by ProTracker's rules (--strict) it leaves out only E8x.
        for player, kinds in [("show", {"fine-tune": 2, "tempo": 1, "0": 1, "E9": 1, "E8": 1,
                                        "wave": 1, "memory": 1, "swap": 1, "below-range": 1,
                                        "above-range": 1, "clock": 0}),
                              ("protracker", {}), ("protracker --strict", {"E8": 1})]:
            r = run("info", self.rules, "--json", "--player", *player.split())
            self.assertEqual(r.returncode, 0, r.stderr)
            report = json.loads(r.stdout)
            self.assertEqual(report["player"], player.split()[0])
            self.assertEqual({d["kind"]: d["count"] for d in report["differences"]}, kinds)
            self.assertEqual(report["length"]["show"]["ticks"], 320)
            self.assertAlmostEqual(report["length"]["show"]["seconds"], 6.4, delta=0.01)
            self.assertAlmostEqual(report["length"]["protracker"]["seconds"],
                                   (1773447 // 125 + 319 * (1773447 // 64)) / 709379, delta=0.01)
            self.assertEqual(report["effects"], {"0": 1, "1": 1, "4": 1, "E8": 1, "E9": 1, "F": 2})
            self.assertEqual([s["finetune"] for s in report["samples"]], [3, -2])
        r = run("info", self.tune, "--player", "protracker")
        self.assertIn("unlike ProTracker: nothing (the ProTracker core plays all of it", r.stdout)
        self.assertIn("made with ProTracker: ProTracker's rules\n", r.stdout)
        r = run("info", self.rules, "--player", "protracker")
        self.assertIn("made with a PC tracker (with M.K.'s layout): a PC tracker's rules (notes "
                      "beyond ProTracker's C-1 to B-3): notes over eight octaves", r.stdout)
        r = run("info", self.rules, "--player", "protracker", "--strict")
        self.assertIn(": ProTracker's rules all the same (--strict)", r.stdout)

    def test_info_of_the_protracker_core_is_the_headers(self):
        # Every field of the report against the bytes of the file.
        with open(self.tune, "rb") as f:
            data = f.read()
        r = run("info", self.tune, "--player", "protracker", "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        report = json.loads(r.stdout)
        self.assertEqual(report["title"], data[:20].rstrip(b"\0").decode())
        self.assertEqual(report["tag"], data[1080:1084].decode())
        self.assertEqual(report["header_length"], data[950])
        self.assertEqual(report["song_length"], data[950])
        self.assertEqual(report["restart"], data[951])
        self.assertEqual(report["orders"], list(data[952:952 + data[950]]))
        self.assertEqual(report["patterns"], max(data[952:952 + 128]) + 1)
        for s in report["samples"]:
            h = data[20 + 30 * (s["slot"] - 1):50 + 30 * (s["slot"] - 1)]
            length, fine, volume, loop, loop_len = struct.unpack(">HBBHH", h[22:30])
            self.assertEqual(s["name"], h[:22].rstrip(b"\0").decode())
            self.assertEqual((s["length"], s["volume"]), (2 * length, volume))
            self.assertEqual(s["finetune"], fine - 16 if fine > 7 else fine)
            self.assertEqual((s["loop_start"], s["loop_end"]),
                             (2 * loop, 2 * (loop + loop_len)) if loop_len > 1 else (2 * loop, 0))
        r = run("info", self.tune, "--player", "protracker")
        self.assertIn("song      %d orders, restart byte %d" % (data[950], data[951]), r.stdout)

    def test_trace_follows_the_rows(self):
        r = run("trace", self.tune)
        self.assertEqual(r.returncode, 0, r.stderr)
        ticks = [json.loads(line) for line in r.stdout.splitlines()]
        # 64 rows of pattern 0 and 32 of pattern 1 at speed 5; then the break
        # to row 10 of order 0, a row already played: the song's end.
        self.assertEqual(len(ticks), 96 * SPEED)
        self.assertEqual([t["tick"] for t in ticks[:3]], [1, 2, 3])
        # Each tick says the row being played, as a tracker shows it.
        for t in ticks:
            row = (t["tick"] - 1) // SPEED
            self.assertEqual((t["order"], t["row"]), (row // 64, row % 64), t)
        # Effects as a tracker writes them, with the code beside them.
        for player in ("show", "protracker"):
            r = run("trace", self.tune, "--player", player)
            ticks_of = [json.loads(line) for line in r.stdout.splitlines()]
            cells = {(c["effect"], c["code"]) for t in ticks_of for c in t["channels"]}
            for effect in (("F05", 16), ("904", 10), ("D10", 14), ("000", 0)):
                self.assertIn(effect, cells, player)
            self.assertEqual((ticks_of[0]["order"], ticks_of[0]["row"]), (0, 0))
            self.assertEqual((ticks_of[-1]["order"], ticks_of[-1]["row"]), (1, 31))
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

    def test_render_writes_the_kind_its_name_says(self):
        wav = os.path.join(WORK, "kinds.wav")
        self.assertEqual(run("render", self.tune, "-o", wav, "-q").returncode, 0)
        _, _, _, pcm = read_wav(wav)
        # (name, codec, rate; lossless: the same samples as the WAV's)
        for name, codec, rate, exact in (("kinds.flac", "flac", 45454, True),
                                         ("kinds.ogg", "vorbis", 45454, False),
                                         ("kinds.opus", "opus", 48000, False),
                                         ("kinds.mp3", "mp3", 48000, False)):
            out = os.path.join(WORK, name)
            r = run("render", self.tune, "-o", out)
            self.assertEqual(r.returncode, 0, r.stderr)
            probe = subprocess.run(
                ["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate",
                 "-show_entries", "format=duration", "-of", "json", out],
                capture_output=True, text=True, check=True)
            info = json.loads(probe.stdout)
            stream = info["streams"][0]
            self.assertEqual((stream["codec_name"], int(stream["sample_rate"])), (codec, rate))
            self.assertAlmostEqual(float(info["format"]["duration"]), 9.6, delta=0.05)
            decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", out, "-f", "s16le", "-"],
                                     capture_output=True, check=True).stdout
            if exact:
                self.assertEqual(decoded, pcm)
            else:
                mono = [a + b for a, b in struct.iter_unpack("<hh", decoded)]
                self.assert_notes(mono, rate, rate // 50, next(
                    i for i, x in enumerate(mono) if abs(x) > 200), name)
        # Bare PCM by its name or by --raw, and WAV on standard output.
        raw = os.path.join(WORK, "kinds.raw")
        self.assertEqual(run("render", self.tune, "-o", raw, "-q").returncode, 0)
        with open(raw, "rb") as f:
            self.assertEqual(f.read(), pcm)
        piped = subprocess.run([TOOL, "render", self.tune, "-o", "-", "-q", "--raw"],
                               capture_output=True, check=True).stdout
        self.assertEqual(piped, pcm)
        piped = subprocess.run([TOOL, "render", self.tune, "-o", "-", "-q"],
                               capture_output=True, check=True).stdout
        self.assertEqual((piped[:4], piped[44:]), (b"RIFF", pcm))
        # A name of no kind: one line, nothing written.
        r = run("render", self.tune, "-o", os.path.join(WORK, "kinds.xyz"))
        self.assertEqual(r.returncode, 64)
        self.assertEqual(r.stderr.count("\n"), 1)
        self.assertIn(".xyz is no kind render writes", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(WORK, "kinds.xyz")))

    def test_render_without_o_writes_beside_the_file_and_keeps_what_is_there(self):
        song = os.path.join(WORK, "beside.mod")
        with open(self.tune, "rb") as src, open(song, "wb") as dst:
            dst.write(src.read())
        out = song + ".wav"
        if os.path.exists(out):
            os.remove(out)
        r = run("render", song, "--seconds", "1")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_wav(out)[1], 45454)
        r = run("render", song, "--seconds", "2")
        self.assertEqual(r.returncode, 73)
        self.assertIn("exists", r.stderr)
        self.assertEqual(len(read_wav(out)[3]), 45454 * 4)  # untouched
        r = run("render", song, "--seconds", "2", "--force")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(read_wav(out)[3]), 2 * 45454 * 4)
        r = run("render", "--seconds", "1")  # the embedded soundtrack has no name
        self.assertEqual(r.returncode, 64)
        self.assertIn("needs -o", r.stderr)

    def test_start_and_seek_begin_where_the_song_is_there(self):
        # The render from the start with the part before the beginning cut
        # off, by either player; play hears what render writes.
        tick = FRAMES_PER_TICK * 4
        for player in ("show", "protracker"):
            full = os.path.join(WORK, "begin-full.wav")
            self.assertEqual(run("render", self.tune, "--player", player, "-o", full, "-q")
                             .returncode, 0)
            whole = read_wav(full)[3]
            entry = 64 * SPEED * tick if player == "show" else None  # order 1's first row
            for args, offset in ((["--seek", "2.5"], round(2.5 * 45454) * 4),
                                 (["--seek", "0:02.5"], round(2.5 * 45454) * 4),
                                 (["--start", "1"], entry)):
                out = os.path.join(WORK, "begin.wav")
                r = run("render", self.tune, "--player", player, *args, "-o", out, "-q")
                self.assertEqual(r.returncode, 0, r.stderr)
                pcm = read_wav(out)[3]
                if offset is None:
                    offset = len(whole) - len(pcm)
                    self.assertEqual(offset % 4, 0)
                self.assertEqual(pcm, whole[offset:], (player, args))
            r = run("render", self.tune, "--player", player, "--seek", "2.5", "--seconds", "1",
                    "-o", out, "-q")
            self.assertEqual(read_wav(out)[3], whole[round(2.5 * 45454) * 4:][:45454 * 4])
        raw = os.path.join(WORK, "begin.raw")
        r = run("play", self.tune, "--seek", "2.5", env=disk_env(raw))
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run("render", self.tune, "--seek", "2.5", "-o", out, "-q")
        with open(raw, "rb") as f:
            self.assertEqual(nonzero_samples(f.read()), nonzero_samples(read_wav(out)[3]))
        self.assert_render_refuses(((["--start", "5"], "does not play that position"),
                                    (["--seek", "1:00"], "past the song's end"),
                                    (["--seek", "1:75"], "is no time"),
                                    (["--start", "1", "--seek", "2"], "excludes")))

    def test_gain_scales_the_sound(self):
        full = os.path.join(WORK, "gain-full.wav")
        half = os.path.join(WORK, "gain-half.wav")
        self.assertEqual(run("render", self.tune, "-o", full, "-q").returncode, 0)
        r = run("render", self.tune, "-o", half, "-q", "--gain", "-6.0206")
        self.assertEqual(r.returncode, 0, r.stderr)
        whole = struct.unpack("<%dh" % (len(read_wav(full)[3]) // 2), read_wav(full)[3])
        halved = struct.unpack("<%dh" % (len(read_wav(half)[3]) // 2), read_wav(half)[3])
        self.assertEqual(halved, tuple(v >> 1 for v in whole))
        self.assertEqual(run("render", self.tune, "-o", half, "--gain", "30").returncode, 64)

    def test_version(self):
        r = run("--version")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout, r"^hazeloop-mod \d+\.\d+")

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

    def test_device_render_takes_the_virtual_pcs_set_up_options(self):
        out = os.path.join(WORK, "setup.wav")
        r = run("render", self.tune, "--device", "gus", "--gus-base", "260", "--cpu",
                "386sx-16", "-o", out, "--seconds", "1")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("UltraSound at 260h", r.stderr)
        r = run("render", self.tune, "--device", "sb16", "--sb-irq", "7", "--sb-dma", "3",
                "-o", out, "--seconds", "1")
        self.assertEqual(r.returncode, 0, r.stderr)
        # The show's start needs a coprocessor, and says so.
        r = run("render", self.tune, "--device", "sb16", "--no-fpu", "-o", out)
        self.assertEqual(r.returncode, 70)
        self.assertIn('says: "Numeric co-processor required"', r.stderr)
        self.assert_render_refuses(
            ((["--device", "sb16", "--sb-irq", "3"],
              "--sb-irq 3: the Sound Blaster 16 takes IRQ 2, 5, 7 or 10"),
             (["--device", "gus", "--sb-irq", "7"], "has no Sound Blaster"),
             (["--sb-irq", "7"], "set up the virtual PC of --device"),
             (["--device", "sb16", "--cpu", "z80"], "--cpu z80")))

    def test_device_render_plays_the_protracker_core_through_the_card(self):
        # The core on the show's drivers: the double buffer of the Sound
        # Blasters (16-bit stereo, 8-bit stereo at a DSP 3's true rate) and
        # the UltraSound's voices, at PAL pitch.
        for device in ("sb16", "sbpro", "gus"):
            out = os.path.join(WORK, "core-%s.wav" % device)
            r = run("render", self.tune, "--device", device, "--player", "protracker", "-o", out)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("the ProTracker core (to the song's end)", r.stderr)
            rate, mono = self.mono_of(out)
            onset = next(i for i, x in enumerate(mono) if abs(x) > 200)
            # From the first note: the song, the buffers and the tail after it.
            self.assertAlmostEqual((len(mono) - onset) / rate, 9.6 + 0.12, delta=0.08, msg=device)
            self.assert_notes(mono, rate, rate // 50, onset, device, PAL)
        # The tempo reaches the card: rules.mod lasts 12.5 s by ProTracker's rules.
        for device in ("sb16", "gus"):
            out = os.path.join(WORK, "core-rules-%s.wav" % device)
            r = run("render", self.rules, "--device", device, "--player", "protracker", "-o", out)
            self.assertEqual(r.returncode, 0, r.stderr)
            rate, mono = self.mono_of(out)
            onset = next(i for i, x in enumerate(mono) if abs(x) > 200)
            self.assertAlmostEqual((len(mono) - onset) / rate, 12.48 + 0.12, delta=0.08, msg=device)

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
        for extra in ([], ["--device", "gus"]):
            r = run("render", cut, "-o", os.path.join(out_dir, "cut.wav"), *extra)
            self.assertEqual(r.returncode, 2)
            self.assertEqual(r.stderr,
                             "hazeloop-mod: %s: the file ends inside the patterns (the show's "
                             "player says \"Error en la lectura de los patrones\")\n" % cut)
            self.assertEqual(os.listdir(out_dir), [])
        r = run("render", cut, "-o", os.path.join(out_dir, "cut.wav"), "--player", "protracker")
        self.assertEqual((r.returncode, r.stderr),
                         (2, "hazeloop-mod: %s: the file ends inside the patterns\n" % cut))

        # A file without a subcommand, as other players take it: how to play it.
        r = run(self.tune)
        self.assertEqual((r.returncode, r.stderr.count("\n")), (64, 1))
        self.assertIn("hazeloop-mod play %s plays it" % self.tune, r.stderr)

        r = run("render", self.tune, "-o", os.path.join(WORK, "no", "such", "dir", "x.wav"))
        self.assertEqual(r.returncode, 73)
        self.assertIn("x.wav", r.stderr)
        self.assertEqual(r.stderr.count("\n"), 1)

    def test_a_module_too_large_for_the_virtual_pc_is_refused_in_one_line(self):
        # The virtual PC's heap (576 KB) holds the module and then the
        # mixer's buffers: modules around that size, in steps smaller than
        # the buffers, fail at one or the other, or fit.
        sys.path.insert(0, HERE)
        import make_tune
        rows = [[make_tune.cell(428, 1) if r == 0 and c == 0 else make_tune.cell()
                 for c in range(4)] for r in range(64)]
        outcomes = set()
        for kb in range(556, 592, 4):
            path = os.path.join(WORK, "large-%d.mod" % kb)
            sizes = [60000] * (kb * 1024 // 60000) + [kb * 1024 % 60000 & ~1]
            make_tune.write(path, "large", [("s%d" % i, bytes([i]) * n, 64, 0, 2, 0)
                                            for i, n in enumerate(sizes)], rows)
            r = run("info", path)
            outcomes.add(r.returncode)
            if r.returncode != 0:
                self.assertEqual((r.returncode, r.stderr.count("\n")), (2, 1), kb)
                self.assertIn(": the module does not fit in the virtual PC's memory", r.stderr)
                r = run("info", path, "--player", "protracker")
                self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(outcomes, {0, 2})

    def test_what_is_not_a_module_is_called_so(self):
        text = os.path.join(WORK, "notes.txt")
        with open(text, "w") as f:
            f.write("A text that talks about modules, and is none.\n" * 100)
        empty = os.path.join(WORK, "empty.mod")
        open(empty, "wb").close()
        tagged = os.path.join(WORK, "tagged.mod")
        with open(self.tune, "rb") as f:
            data = bytearray(f.read())
        data[1080:1084] = b"ABCD"
        with open(tagged, "wb") as f:
            f.write(data)
        untagged = ("no tracker's tag at byte 1080, and no sample headers or order list where a "
                    "module without a tag keeps them")
        xm = os.path.join(WORK, "other.mod")
        with open(xm, "wb") as f:
            f.write(b"Extended Module: other" + bytes(2000))
        cases = [(text, "not a module: " + untagged),
                 (sys.executable, "not a module: " + untagged),  # a program
                 (empty, "not a module: the file is empty"),
                 (tagged, 'not a module: the tag "ABCD" at byte 1080 is no tracker\'s that this '
                          'tool knows'),
                 (xm, "not a MOD: an XM module (FastTracker 2's format), which neither player "
                      "reads (they read MOD files)")]
        for path, why in cases:
            for sub in (["info"], ["trace"], ["render", "-o", os.path.join(WORK, "x.wav")],
                        ["play"], ["info", "--player", "protracker"]):
                r = run(sub[0], path, *sub[1:])
                self.assertEqual((r.returncode, r.stderr),
                                 (2, "hazeloop-mod: %s: %s\n" % (path, why)), sub)

    def test_a_module_cut_anywhere_is_refused_in_one_line(self):
        # Cut at every boundary of the layout: the header's fields, the tag,
        # each pattern's and each sample's start. Under the sanitizer build
        # this is also the check that nothing is read past the file's end.
        with open(self.tune, "rb") as f:
            tune = f.read()
        lengths = [struct.unpack(">H", tune[20 + 30 * i + 22:20 + 30 * i + 24])[0] * 2
                   for i in range(31)]
        starts = [1084 + 1024 * p for p in range(3)]
        starts += [starts[-1] + sum(lengths[:i]) for i in range(1, 3)]
        cut = os.path.join(WORK, "cut-anywhere.mod")
        out = os.path.join(WORK, "cut-anywhere.wav")
        for size in sorted({0, 1, 20, 950, 1079, 1080, 1081, 1082, 1083, 1084, 1085,
                            *starts, *(s - 1 for s in starts)}):
            with open(cut, "wb") as f:
                f.write(tune[:size])
            for sub in (["info"], ["info", "--json"], ["trace"], ["render", "-q", "-o", out],
                        ["info", "--player", "protracker"]):
                if os.path.exists(out):
                    os.unlink(out)
                r = run(sub[0], cut, *sub[1:])
                self.assertEqual(os.path.exists(out), sub[0] == "render" and r.returncode == 0)
                self.assertNotIn("Sanitizer", r.stderr, (size, sub))
                self.assertEqual(r.stderr.count("\n"), 1 if r.returncode else 0, (size, sub))
                self.assertIn(r.returncode, (0, 2), (size, sub, r.stderr))
                if 1080 <= size < 1084:
                    self.assertEqual(r.stderr, "hazeloop-mod: %s: not a module: the file ends at "
                                               "byte %d, inside the tag at byte 1080\n"
                                     % (cut, size), sub)

    def test_tags_of_other_trackers_are_named_and_a_padded_module_is_read(self):
        with open(self.tune, "rb") as f:
            tune = bytearray(f.read())
        other = os.path.join(WORK, "other-tag.mod")
        tune[952:954] = bytes(2)  # one pattern, which eight channels' patterns fit in too
        for tag in (b"M!K!", b"FLT8", b"OCTA", b"CD81", b"TDZ3", b"M&K!", b"12CN"):
            tune[1080:1084] = tag
            with open(other, "wb") as f:
                f.write(tune)
            for sub in (["info"], ["render", "-o", os.path.join(WORK, "x.wav"), "--device", "gus"]):
                r = run(sub[0], other, *sub[1:])
                self.assertEqual((r.returncode, r.stderr),
                                 (2, "hazeloop-mod: %s: the show's player does not read the tag "
                                     "\"%s\" (it reads every tag but its own as a module of 15 "
                                     "samples without one); --player protracker plays it\n"
                                  % (other, tag.decode())), sub)
            r = run("info", other, "--player", "protracker")
            self.assertEqual(r.returncode, 0, (tag, r.stderr))
            self.assertIn('tag       "%s"' % tag.decode(), r.stdout)
        # Padded far past what any module holds: read up to its last sample.
        with open(self.tune, "rb") as f:
            tune = f.read()
        padded = os.path.join(WORK, "padded.mod")
        with open(padded, "wb") as f:
            f.write(tune + bytes(20 << 20))
        for extra in ([], ["--player", "protracker"]):
            r = run("info", padded, *extra)
            self.assertEqual(r.returncode, 0, r.stderr)
            whole = "(%d bytes, %d read)" % (len(tune), len(tune))
            self.assertEqual(r.stdout, run("info", self.tune, *extra).stdout.replace(
                self.tune, padded).replace(whole, "(%d bytes, %d read)" % (len(tune) + (20 << 20),
                                                                          len(tune))))

    def test_exit_codes_and_messages_tell_what_happened(self):
        # Standard output that takes nothing: a write failure, whatever wrote it.
        for args in (["trace", "--ticks", "1"], ["info"], ["info", "--json"],
                     ["trace", "--player", "protracker", "--ticks", "1"]):
            with open("/dev/full", "w") as full:
                r = subprocess.run([TOOL, args[0], self.tune, *args[1:]], stdout=full,
                                   stderr=subprocess.PIPE, text=True, timeout=120)
            self.assertEqual((r.returncode, r.stderr),
                             (74, "hazeloop-mod: cannot write to standard output: No space left "
                                  "on device\n"), args)
        # Outputs named by nothing, or by a folder's name: usage errors.
        missing = os.path.join(WORK, "missing_dir") + "/"
        for args, why in ((["render", "-o", ""], "--output: no name given"),
                          (["trace", "-o", ""], "--output: no name given"),
                          (["trace", "-o", missing], "cannot create %s: it names a folder, not a "
                                                     "file" % missing)):
            r = run(args[0], self.tune, *args[1:])
            self.assertEqual(r.returncode, 64, (args, r.stderr))
            self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
            self.assertIn(why, r.stderr)
        # A symbolic link to nothing yet is written through.
        link = os.path.join(WORK, "to-be.wav")
        target = os.path.join(WORK, "linked-render.wav")
        for p in (link, target):
            if os.path.lexists(p):
                os.unlink(p)
        os.symlink("linked-render.wav", link)
        r = run("render", self.tune, "-q", "--seconds", "0.1", "-o", link)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(read_wav(target)[1], 45454)
        # A trace to standard output sent to a file, stopped by a signal,
        # says that what was written ends there.
        traced = os.path.join(WORK, "traced.json")
        with open(traced, "w") as f:
            p = subprocess.Popen([TOOL, "trace", self.tune, "--ticks", "100000000"], stdout=f,
                                 stderr=subprocess.PIPE, text=True)
            while os.path.getsize(traced) < 100000 and p.poll() is None:
                time.sleep(0.01)
            p.send_signal(signal.SIGTERM)
            _, err = p.communicate(timeout=60)
        self.assertEqual((p.returncode, err),
                         (130, "hazeloop-mod: interrupted by SIGTERM; what went to standard output "
                               "ends there\n"))
        # play through an emulated card, stopped by a signal: 130, as without one.
        for device, sig in (("sb16", signal.SIGINT), ("gus", signal.SIGTERM)):
            p = subprocess.Popen([TOOL, "play", self.tune, "--device", device, "--loop"],
                                 env=disk_env(os.path.join(WORK, "device-play.raw")),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, text=True)
            self.assertTrue(wait_catching(p, sig))
            time.sleep(0.5)
            p.send_signal(sig)
            _, err = p.communicate(timeout=60)
            self.assertEqual(p.returncode, 130, (device, err))
    def test_malformed_command_lines_say_what_to_type(self):
        x = os.path.join(WORK, "x.wav")
        cases = [
            # Ranges in words, never the limits of a C++ type.
            (["render", "--seconds", "0", "-o", x], "render", "--seconds must be more than 0"),
            (["render", "--seconds", "-2", "-o", x], "render", "--seconds must be more than 0"),
            (["render", "--seconds", "ten", "-o", x], "render",
             "--seconds must be a number, not 'ten'"),
            (["trace", "--ticks", "-1"], "trace", "--ticks must be 0 or more"),
            (["trace", "--ticks", "2.5"], "trace", "--ticks must be a whole number, not '2.5'"),
            (["play", "--rate", "100"], "play", "--rate must be from 4000 to 192000"),
            # Slips of the keyboard: the option or subcommand meant.
            (["render", "--secnods", "3", "-o", x], "render",
             "unknown option --secnods; did you mean --seconds?"),
            (["info", "--jsno"], "info", "unknown option --jsno; did you mean --json?"),
            (["rendr", self.tune], "", "no subcommand rendr; did you mean render?"),
            (["trace", self.tune, self.tune], "trace", "unexpected argument '%s': one FILE at most" % self.tune),
            ([], "", "a subcommand comes first: info, trace, render or play"),
        ]
        for args, sub, why in cases:
            r = run(*args)
            self.assertEqual(r.returncode, 64, args)
            self.assertEqual(r.stderr, "hazeloop-mod: %s (see hazeloop-mod%s --help)\n"
                             % (why, " " + sub if sub else ""), args)
            self.assertNotRegex(r.stderr, r"[0-9]{12}", args)

    def test_options_a_player_or_device_cannot_honour_are_refused(self):
        x = os.path.join(WORK, "x.wav")
        cases = [
            (["render", "--device", "gus", "--rate", "22050"], "--rate"),
            (["render", "--device", "sb16", "--bits", "8"], "--bits"),
            (["play", "--device", "sbpro", "--mix", "mono"], "--mix"),
            (["render", "--device", "gus", "--player", "protracker", "--interpolate", "linear"],
             "--interpolate does not apply"),
            (["render", "--interpolate", "cubic"], "the show's player does not interpolate"),
            (["render", "--interpolate", "sinc"], "is not one of none, nearest, linear, cubic"),
            (["render", "--stereo", "50"], "the show's player mixes as --mix says"),
            (["render", "--strict"], "the show's player has rules of its own"),
            (["render", "--player", "protracker", "--stereo", "101"], "--stereo"),
            (["render", "--device", "gus", "--player", "protracker", "--stereo", "50"],
             "--stereo does not apply"),
            (["trace", "--player", "protracker", "--bits", "8"], "--bits and --mix do not apply"),
            (["render", "--rate", "50000"], "mixes at most 46049 Hz"),
            (["play", "--device", "adlib"], "not a sound set-up (sb16, sbpro"),
        ]
        for args, why in cases:
            r = run(*args[:1], self.tune, *args[1:], *(["-o", x] if args[0] == "render" else []))
            self.assertEqual(r.returncode, 64, args)
            self.assertEqual(r.stderr.count("\n"), 1, args)
            self.assertIn(why, r.stderr, args)
        # What each can do is still done.
        r = run("render", self.tune, "--device", "sb16", "--player", "protracker",
                "--interpolate", "linear", "--stereo", "40", "-o", x, "-q")
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_the_core_takes_the_interpolations_and_the_separation_users_know(self):
        def sound(*extra):
            wav = os.path.join(WORK, "core.wav")
            r = run("render", self.tune, "--player", "protracker", "--rate", "22050", *extra,
                    "-o", wav, "-q")
            self.assertEqual(r.returncode, 0, r.stderr)
            return read_wav(wav)[3]
        # xmp's and openmpt123's names for the same resamplers.
        self.assertEqual(sound("--interpolate", "nearest"), sound())
        self.assertEqual(sound("--interpolate", "spline"), sound("--interpolate", "cubic"))
        self.assertNotEqual(sound("--interpolate", "linear"), sound())
        # 100: the Amiga's sides as they are; 0: mono, the same on both sides.
        self.assertEqual(sound("--stereo", "100"), sound())
        pcm = sound("--stereo", "0")
        values = struct.unpack("<%dh" % (len(pcm) // 2), pcm)
        self.assertEqual(values[0::2], values[1::2])
        self.assertTrue(any(values))

    def test_play_sounds_as_render_does(self):
        # What the disk driver wrote is render's sound, with the silence the
        # device filled in while it waited (for the start, a slow moment).
        cases = [[], ["--player", "protracker"], ["--player", "protracker", "--rate", "22050",
                                                  "--interpolate", "linear"],
                 ["--mix", "mono", "--bits", "8"], ["--device", "sb16"],
                 ["--device", "gus"], ["--player", "protracker", "--device", "gus"],
                 ["--player", "protracker", "--device", "speaker"]]
        # Each plays in real time: all of them at once, each to its own file.
        raws = [os.path.join(WORK, "play-%d.raw" % i) for i in range(len(cases))]
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            plays = list(pool.map(lambda c: run("play", self.tune, *c[0], env=disk_env(c[1])),
                                  zip(cases, raws)))
        for extra, raw, r in zip(cases, raws, plays):
            wav = os.path.join(WORK, "play.wav")
            self.assertEqual(r.returncode, 0, (extra, r.stderr))
            # No terminal: no status line, no keys.
            self.assertNotIn("pos ", r.stderr)
            self.assertNotIn("hazeloop-mod", r.stderr)
            r = run("render", self.tune, *extra, "-o", wav, "-q")
            self.assertEqual(r.returncode, 0, r.stderr)
            channels, rate, bits, pcm = read_wav(wav)
            with open(raw, "rb") as f:
                heard = f.read()
            if bits == 8:
                self.assertEqual([b for b in heard if b != 0x80], [b for b in pcm if b != 0x80])
            else:
                self.assertEqual(nonzero_samples(heard), nonzero_samples(pcm), extra)
        # Without FILE: the show's music (free-running: no wait for the device).
        raw = os.path.join(WORK, "show.raw")
        wav = os.path.join(WORK, "show.wav")
        r = run("play", env=disk_env(raw, "0"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(run("render", "-o", wav, "-q").returncode, 0)
        with open(raw, "rb") as f:
            self.assertEqual(nonzero_samples(f.read()), nonzero_samples(read_wav(wav)[3]))

    def test_play_without_an_audio_device_says_so(self):
        env = dict(os.environ, SDL_AUDIODRIVER="nosuchdriver")
        r = run("play", self.tune, env=env)
        self.assertEqual(r.returncode, 75)
        self.assertEqual(r.stderr.count("\n"), 1)
        self.assertTrue(r.stderr.startswith("hazeloop-mod: no audio device to play through ("),
                        r.stderr)

    def test_man_page_and_readme_name_every_option(self):
        with open(os.path.join(SOURCE, "docs", "hazeloop-mod.1")) as f:
            man = f.read().replace("\\-", "-")
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        for sub in ("info", "trace", "render", "play"):
            r = run(sub, "--help")
            self.assertEqual(r.returncode, 0)
            self.assertIn(".SS %s" % sub, man)
            self.assertIn("hazeloop-mod %s" % sub, readme)
            for option in set(re.findall(r"(--[a-z][a-z-]+)", r.stdout)) - {"--help"}:
                self.assertIn(option, man, (sub, option))


class PlayOnATerminal(unittest.TestCase):
    """play with its keys and status line, on a pseudo-terminal."""

    @classmethod
    def setUpClass(cls):
        cls.tune = os.path.join(WORK, "tune.mod")
        subprocess.run([sys.executable, os.path.join(HERE, "make_tune.py"), cls.tune], check=True)

    def start(self, *args, files=None):
        master, slave = pty.openpty()
        # Wide enough for the whole status line.
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 132, 0, 0))

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        env = disk_env(os.path.join(WORK, "terminal.raw"), "")
        del env["SDL_DISKAUDIODELAY"]  # in real time
        self.process = subprocess.Popen([TOOL, "play", *(files or [self.tune]), *args], stdin=slave,
                                        stdout=slave, stderr=slave, env=env,
                                        preexec_fn=own_terminal)
        self.master, self.slave = master, slave
        self.screen = ""
        self.addCleanup(self.stop, self.process, master, slave)

    @staticmethod
    def stop(process, master, slave):
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(master)
        os.close(slave)

    def status_lines(self):
        """The status lines drawn since the last key."""
        return [l.replace("\x1b[K", "") for l in re.split(r"[\r\n]", self.screen)
                if l.startswith("pos ")]

    def status(self):
        lines = self.status_lines()
        return lines[-1] if lines else ""

    def read_while(self, waiting):
        """Reads the terminal while waiting() holds, 30 s at most, or until
        the terminal closes."""
        end = time.monotonic() + 30
        while time.monotonic() < end and waiting():
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    self.screen += os.read(self.master, 65536).decode(errors="replace")
                except OSError:
                    return

    def wait_for(self, test, what):
        """Reads the terminal until test holds for a status line drawn since
        the last key (30 s at most)."""
        self.read_while(lambda: not any(test(line) for line in self.status_lines()))
        if not any(test(line) for line in self.status_lines()):
            self.fail("%s; the status line: %r" % (what, self.status()))

    def read_until(self, pattern, what):
        """Reads the terminal until pattern is in what it shows (30 s at most)."""
        self.read_while(lambda: not re.search(pattern, self.screen))
        self.assertRegex(self.screen, pattern, what)

    def key(self, keys):
        self.screen = ""
        os.write(self.master, keys)

    def assert_terminal_restored(self):
        lflag = termios.tcgetattr(self.slave)[3]
        self.assertTrue(lflag & termios.ECHO and lflag & termios.ICANON)

    def test_keys_pause_jump_loop_and_quit(self):
        # Each way of making the sound takes the keys: the two players, and
        # each on the show's drivers (the machine waits at its retraces).
        for extra in ([], ["--player", "protracker"], ["--device", "sb16"],
                      ["--player", "protracker", "--device", "gus"]):
            with self.subTest(extra=extra):
                self.start("--loop", *extra)
                self.wait_for(lambda s: re.match(r"pos 0/2  row +\d+  0:0\d\.\d / 0:09\.6  "
                                                 r"L [#-]{10} R [#-]{10}  loop$", s),
                              "playing order 0")
                self.key(b" ")
                self.wait_for(lambda s: s.endswith("loop  paused") and "#" not in s, "paused")
                paused_row = int(re.match(r"pos 0/2  row +(\d+)", self.status()).group(1))
                # Right, then go on: order 1 is heard at once, and no row of
                # order 0 after the one paused in.
                self.key(b"\x1b[C ")
                self.wait_for(lambda s: re.match(r"pos 1/2  row  \d  0:06\.\d", s), "order 1")
                rows = [int(m.group(1)) for m in
                        (re.match(r"pos 0/2  row +(\d+)", l) for l in self.status_lines()) if m]
                self.assertLessEqual(max(rows, default=0), paused_row + 1, rows)
                # Left: order 0 from its start (the song's own way back from
                # order 1 goes to row 10).
                self.key(b"p")
                self.wait_for(lambda s: re.match(r"pos 0/2  row  \d  0:00\.\d", s),
                              "back to order 0")
                self.key(b"l")
                self.wait_for(lambda s: s.endswith("#") or s.endswith("-"),
                              "playing, not looping")
                self.key(b"q")
                self.assertEqual(self.process.wait(timeout=30), 0)
                self.assert_terminal_restored()

    def test_several_files_play_in_turn_and_q_ends_the_list(self):
        second = os.path.join(WORK, "second.mod")
        with open(self.tune, "rb") as src, open(second, "wb") as dst:
            dst.write(src.read())
        playing = r"playing (\S+) \("
        # In order; n past a song's last position goes on to the next file,
        # and the list ends after the last.
        self.start(files=[self.tune, second])
        self.read_until(playing, "the first file")
        self.assertEqual(re.findall(playing, self.screen), [self.tune])
        self.key(b"nn")
        self.read_until(playing, "the second file")
        self.assertEqual(re.findall(playing, self.screen), [second])
        self.key(b"nn")
        self.assertEqual(self.process.wait(timeout=30), 0)
        # --loop-all --shuffle: each file once a round, then again; q ends it all.
        self.start("--loop-all", "--shuffle", files=[self.tune, second])
        heard = []
        for _ in range(3):
            self.read_until(playing, "the next file")
            heard += re.findall(playing, self.screen)
            self.wait_for(lambda s: s.startswith("pos 0/2"), "playing")
            self.key(b"nn")
        self.assertEqual(sorted(heard[:2]), sorted([self.tune, second]))
        self.assertEqual(len(heard), 3)
        self.key(b"q")
        self.assertEqual(self.process.wait(timeout=30), 0)
        self.assert_terminal_restored()

    def test_keys_seek_help_volume_mute_and_the_status_while_paused(self):
        self.start("--player", "protracker", "--seek", "5", "--gain", "-3")
        self.wait_for(lambda s: re.match(r"pos 0/2  row +\d+  0:0[56]\.\d .* vol -3 dB$", s),
                      "from 5 s at -3 dB")
        self.key(b"h")
        self.read_until(r"1-9 and 0 mute channel 1-10", "the keys")
        # Back 10 s: the start; two steps louder; channels 1 and 3 muted.
        self.key(b"[++13")
        self.wait_for(lambda s: re.match(r"pos 0/2  row +\d+  0:0[0-2]\.\d .* vol \+1 dB  mute 1 3$",
                                         s), "back, louder, muted")
        self.key(b"3 ")
        self.wait_for(lambda s: s.endswith("mute 1  paused"), "paused")
        # Paused, a jump shows where it goes at once.
        self.key(b"n")
        self.wait_for(lambda s: re.match(r"pos 1/2  row  0  0:06\.\d .* paused$", s),
                      "order 1 while paused")
        # On 10 s from order 1: past the end, and play ends.
        self.key(b" ]")
        self.assertEqual(self.process.wait(timeout=30), 0)
        self.assert_terminal_restored()
        # The show's player cannot mute a channel: it says so.
        self.start()
        self.wait_for(lambda s: s.startswith("pos 0/2"), "playing")
        self.key(b"1")
        self.read_until(r"channel mute: the ProTracker core's own mixing only", "no mute")
        self.key(b"q")
        self.assertEqual(self.process.wait(timeout=30), 0)

    def test_the_end_of_the_song_ends_play_unless_it_loops(self):
        # Without the loop, the last position plays out and play ends, with
        # and without a card.
        for extra in ([], ["--device", "sb16"]):
            with self.subTest(extra=extra):
                self.start(*extra)
                self.wait_for(lambda s: s.startswith("pos 0/2"), "playing")
                self.key(b"n")
                self.wait_for(lambda s: s.startswith("pos 1/2  row 3"), "the last position")
                self.assertEqual(self.process.wait(timeout=30), 0)
                self.assert_terminal_restored()
        # With it, the song plays on where its end goes: row 10 of order 0.
        self.start("--loop")
        self.wait_for(lambda s: s.startswith("pos 0/2"), "playing")
        self.key(b"n")
        self.wait_for(lambda s: s.startswith("pos 1/2"), "the last position")
        self.screen = ""
        self.wait_for(lambda s: re.match(r"pos 0/2  row 1\d  0:01\.\d", s), "on past the end")
        self.key(b"q")
        self.assertEqual(self.process.wait(timeout=30), 0)

    def test_ctrl_c_stops_cleanly(self):
        self.start()
        self.wait_for(lambda s: s.startswith("pos 0/2"), "playing")
        self.key(b"\x03")
        self.assertEqual(self.process.wait(timeout=30), 130)
        self.assert_terminal_restored()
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
        # Without one, the wait has an end of its own (10 s unless the
        # environment says otherwise).
        r = run("info", fifo, env=dict(os.environ, HAZELOOP_MOD_STREAM_SECONDS="1"))
        self.assertEqual(r.returncode, 66)
        self.assertEqual(r.stderr, "hazeloop-mod: %s: cannot read the file: not all of it came "
                                   "within 1 s\n" % fifo)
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
    TOOL, WORK, SOURCE = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
