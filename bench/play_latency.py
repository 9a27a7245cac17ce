#!/usr/bin/env python3
"""hazeloop-mod play, measured as a listener meets it: the time from a key
to the sound changing, and the processor time play takes per second of
sound, for each way of making the sound.

    bench/play_latency.py BUILD_DIR [MODULE]

play runs on a pseudo-terminal with SDL's disk driver in real time (it
writes what the speaker would play to a file, one device buffer at a
time); the file is watched as it grows. A pause key is pressed ten times
while the module plays: the latency is the time from the key to the first
byte of silence the device writes, so it counts SDL's own buffer and the
disk driver's pacing (one buffer, about 11 ms) as a sound card's would.
Without MODULE: the embedded soundtrack.
"""
import fcntl
import os
import pty
import select
import statistics
import subprocess
import sys
import tempfile
import termios
import time

WAYS = [
    ("the show's player", []),
    ("the ProTracker core", ["--player", "protracker"]),
    ("the show's player, --device sb16", ["--device", "sb16"]),
    ("the ProTracker core, --device gus", ["--player", "protracker", "--device", "gus"]),
]
PRESSES = 10
# What a paused device writes: a whole buffer of silence (512 frames of
# 16-bit stereo), which music does not hold.
SILENCE = bytes(512 * 4)


def cpu_seconds(pid):
    """User and system time of a running process, from /proc."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure(tool, module, extra, work):
    raw = os.path.join(work, "heard.raw")
    open(raw, "wb").close()
    master, slave = pty.openpty()

    def own_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
    env.pop("SDL_DISKAUDIODELAY", None)
    args = [tool, "play", "--loop", *extra] + ([module] if module else [])
    process = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                               env=env, preexec_fn=own_terminal)

    def drain_terminal():
        while select.select([master], [], [], 0)[0]:
            os.read(master, 65536)

    # The processor time of five seconds of playing, after the start.
    time.sleep(1)
    drain_terminal()
    cpu0, wall0 = cpu_seconds(process.pid), time.monotonic()
    for _ in range(50):
        time.sleep(0.1)
        drain_terminal()
    load = (cpu_seconds(process.pid) - cpu0) / (time.monotonic() - wall0)

    latencies = []
    with open(raw, "rb") as heard:
        heard.seek(0, os.SEEK_END)
        for _ in range(PRESSES):
            recent = heard.read()[-len(SILENCE):]
            os.write(master, b" ")  # pause
            pressed = time.monotonic()
            while time.monotonic() - pressed < 2:
                recent = recent[-len(SILENCE):] + heard.read()
                if SILENCE in recent:
                    latencies.append(time.monotonic() - pressed)
                    break
                time.sleep(0.0005)
            drain_terminal()
            time.sleep(0.2)
            os.write(master, b" ")  # on again
            time.sleep(0.6)
            drain_terminal()
    os.write(master, b"q")
    process.wait(timeout=30)
    os.close(master)
    os.close(slave)
    return latencies, load


def main():
    build = sys.argv[1]
    module = sys.argv[2] if len(sys.argv) > 2 else ""
    tool = os.path.join(build, "hazeloop-mod")
    with tempfile.TemporaryDirectory() as work:
        for name, extra in WAYS:
            latencies, load = measure(tool, module, extra, work)
            if not latencies:
                print("%-36s no pause was heard" % name)
                continue
            print("%-36s key to silence %5.1f ms mean, %5.1f ms max (%d keys); "
                  "processor %4.1f%% of one core" %
                  (name, 1000 * statistics.mean(latencies), 1000 * max(latencies),
                   len(latencies), 100 * load))


if __name__ == "__main__":
    main()
