// The program as a user meets it, headless, with the fixture show: the
// console, scripted keys, the recordings' files, and every way a capture can
// fail (one line, a code of its own, nothing half-written left behind).
#include "program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "machine/devices/vga.h"
#include "output/exit_codes.h"
#include "png_read.h"
#include "start/front_end.h"
#include "start/screen.h"
#include "video_check.h"

namespace {

using hosttest::Launch;
using hosttest::ProgramResult;

using hosttest::TempDir;

using hosttest::Fixture;

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(Program, RunsTheShowToItsEndWithItsConsoleOnStandardOutput) {
  ProgramResult r = hosttest::Run(Fixture({"--headless"}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "fixture show\nfixture show: goodbye after 420 frames\n");
  ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
  EXPECT_NE(r.err.find("ran 420 frames"), std::string::npos) << r.err;
}

TEST(Program, ScriptedEscapeEndsTheShowItsOwnWay) {
  ProgramResult r = hosttest::Run(Fixture({"--headless", "--press", "escape@100"}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "fixture show\nfixture show: goodbye after 100 frames\n");
  // The key arrives at retrace 100 and the show reads it on its way out of
  // that retrace's wait: frames 0 to 100.
  EXPECT_NE(r.err.find("ran 101 frames"), std::string::npos) << r.err;
}

TEST(Program, MaxSecondsStopsAtThatVirtualTime) {
  TempDir tmp;
  ProgramResult r = hosttest::Run(Fixture({"--record-frames", tmp / "f", "--max-seconds", "1"}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> csv = Lines(tmp / "f/frames.csv");
  // Every retrace before 1 s: 0 to 69 (retrace 70 starts at 1.0119 s).
  ASSERT_EQ(csv.size(), 71u);
  EXPECT_EQ(csv[0], "frame,time_us,order,row");
  for (uint64_t k = 0; k < 70; ++k) {
    std::ostringstream line;
    line << k << "," << machine::VgaRetraceStart(k) / machine::kPsPerUs << "," << k / 64 << ","
         << k % 64;
    ASSERT_EQ(csv[k + 1], line.str());
    char name[32];
    std::snprintf(name, sizeof name, "f/frame-%06d.png", int(k));
    ASSERT_TRUE(std::filesystem::exists(tmp / name)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "f/frame-000070.png"));
  // The sound: exactly one second, and the fixture's 440 Hz beep in it.
  std::ifstream wav(tmp / "f/audio.wav", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 44u + 48000u * 4u);
  const int16_t* s = reinterpret_cast<const int16_t*>(bytes.data() + 44);
  double mean = 0;
  for (int i = 0; i < 48000; ++i) mean += s[i * 2];
  mean /= 48000;
  int rising = 0;
  for (int i = 1; i < 48000; ++i) rising += s[(i - 1) * 2] < mean && s[i * 2] >= mean;
  EXPECT_NEAR(rising, 440, 3);
}

// A program that ends by itself leaves its last screen as one frame more:
// here the fixture's text screen with its farewell line, at the retrace
// after its end; the sound still ends where the program did.
TEST(Program, RecordedFramesEndOnTheScreenTheProgramLeft) {
  TempDir tmp;
  ProgramResult r = hosttest::Run(Fixture({"--record-frames", tmp / "f", "--press", "escape@100"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> csv = Lines(tmp / "f/frames.csv");
  ASSERT_EQ(csv.size(), 1u + 101u + 1u);
  std::ostringstream last;
  last << "101," << machine::VgaRetraceStart(101) / machine::kPsPerUs << ",1,36";
  EXPECT_EQ(csv.back(), last.str());
  EXPECT_NE(r.err.find("recorded 102 frames"), std::string::npos) << r.err;

  // With DOS's prompt under it, the cursor on.
  std::vector<uint8_t> cells = hosttest::EndScreenCells("fixture show: goodbye after 100 frames");
  machine::Frame f;
  f.mode = 0x03;
  f.text = cells.data();
  host::Screen want;
  host::ScreenFromFrame(f, want);
  hosttest::PngFile png = hosttest::ReadPngRaw(tmp / "f/frame-000101.png");
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 400);
  EXPECT_EQ(png.pixels, want.pixels);
  EXPECT_EQ(png.palette[7 * 3], 170);  // light grey on black

  std::error_code ec;
  uintmax_t sound = (std::filesystem::file_size(tmp / "f/audio.wav", ec) - 44) / 4;
  EXPECT_GT(sound, host::AudioFramesAt(machine::VgaRetraceStart(100)));
  EXPECT_LT(sound, host::AudioFramesAt(machine::VgaRetraceStart(101)));
}

// The picture of a retrace reaches the files unchanged: frame 10 is the
// fixture's picture A (the "F" at the left on blue), frame 150 picture B (on
// green, mirrored to the right), each with its white border.
TEST(Program, RecordedFramesAreTheProgramsPictures) {
  TempDir tmp;
  ProgramResult r = hosttest::Run(Fixture({"--record-frames", tmp / "f", "--max-seconds", "2.2"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  struct Probe {
    int x, y;
    uint8_t a, b;  // index in picture A and in picture B
  };
  const Probe probes[] = {{0, 0, 15, 15},  {319, 199, 15, 15}, {90, 40, 4, 2},  {200, 40, 1, 4},
                          {50, 150, 4, 2}, {270, 150, 1, 4},   {160, 100, 1, 2}};
  hosttest::PngFile a = hosttest::ReadPngRaw(tmp / "f/frame-000010.png");
  hosttest::PngFile b = hosttest::ReadPngRaw(tmp / "f/frame-000150.png");
  ASSERT_TRUE(a.ok && b.ok);
  for (const Probe& p : probes) {
    EXPECT_EQ(a.pixels[size_t(p.y) * 320 + size_t(p.x)], p.a) << p.x << "," << p.y;
    EXPECT_EQ(b.pixels[size_t(p.y) * 320 + size_t(p.x)], p.b) << p.x << "," << p.y;
  }
}

struct Failure {
  const char* what;
  std::vector<std::string> args;  // "@" is replaced by the test's folder
  long long file_size_limit;
  int exit_code;
  const char* says;
};

TEST(Program, FailedCapturesSayWhyInOneLineAndLeaveNothingBehind) {
  const Failure cases[] = {
      {"no such folder",
       {"--record", "@/missing/show.mp4"},
       -1,
       host::kExitCannotCreate,
       "No such file or directory"},
      {"a file in the way",
       {"--record-frames", "@/file/frames"},
       -1,
       host::kExitCannotCreate,
       "Not a directory"},
      {"a folder in the way", {"--record", "@/folder"}, -1, host::kExitCannotCreate, "folder"},
      {"disk full (video)",
       {"--record", "@/show.mp4"},
       64 * 1024,
       host::kExitWriteFailed,
       "File too large"},
      {"disk full (frames)",
       {"--record-frames", "@/frames"},
       256 * 1024,
       host::kExitWriteFailed,
       "frames/audio.wav: File too large"},
  };
  for (const Failure& c : cases) {
    TempDir tmp;
    std::ofstream(tmp / "file") << "x";
    std::filesystem::create_directory(tmp.path() / "folder");
    std::vector<std::string> before = tmp.Names();
    Launch l = Fixture({});
    for (std::string a : c.args) {
      if (a[0] == '@') a = tmp.path().string() + a.substr(1);
      l.args.push_back(a);
    }
    l.file_size_limit = c.file_size_limit;
    ProgramResult r = hosttest::Run(l);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.err;
    ASSERT_EQ(r.ErrLines().size(), 1u) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("hazeloop: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << "\n" << r.err;
    // Nothing new, under any name: no frames, no hidden folder or file.
    EXPECT_EQ(tmp.Names(), before) << c.what;
  }
}

// A device or a pipe is written in place, never replaced by a file: a full
// one is a failed write.
TEST(Program, RecordsIntoADeviceWithoutReplacingIt) {
  ProgramResult r = hosttest::Run(Fixture({"--record", "/dev/full"}));
  EXPECT_EQ(r.exit_code, host::kExitWriteFailed) << r.err;
  EXPECT_NE(r.err.find("cannot write /dev/full: No space left on device"), std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST(Program, RecordsIntoAPipe) {
  if (!hosttest::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is needed";
  for (const char* target : {"-", "/dev/stdout"}) {
    // The console goes to standard error then, not into the stream.
    const std::string command = hosttest::FixtureShow() + " --record " + target +
                                " --scale 1 --max-seconds 1 | ffprobe -v error -show_entries "
                                "stream=codec_name -of csv=p=0 -";
    Launch shell;
    shell.args = {"/bin/bash", "-o", "pipefail", "-c", command};
    ProgramResult r = hosttest::Run(shell);
    EXPECT_EQ(r.exit_code, 0) << target << "\n" << r.err;
    EXPECT_EQ(r.out, "h264\naac\n") << target << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("fixture show\n", 0), 0u) << r.err;
  }
}

// Both recorders at once, stopped by each signal while they write: one line,
// exit code 130, and nothing left under any name, not even the frames
// written so far.
TEST(Program, AnInterruptedCaptureSaysSoAndLeavesNothing) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir tmp;
    // Slow enough (a large picture, the slowest preset) to be caught running.
    hosttest::Child child(Fixture({"--record", tmp / "show.mp4", "--record-frames", tmp / "f",
                                   "--scale", "8", "--preset", "veryslow"}));
    ASSERT_TRUE(child.WaitForOpenFile(tmp.path().string() + "/#")) << "the recording never started";
    ASSERT_TRUE(child.WaitUntilCatching(sig));
    child.Signal(sig);
    ProgramResult r = child.Wait();
    EXPECT_EQ(r.signal, 0) << sig;
    EXPECT_EQ(r.exit_code, host::kExitInterrupted) << r.err;
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    EXPECT_NE(r.err.find("interrupted by SIG"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no file was left under the requested names"), std::string::npos) << r.err;
    EXPECT_EQ(tmp.Names(), std::vector<std::string>{}) << sig;
  }
}

// Killed outright, a recording leaves no file under its names: the video was
// never named, and the frames' hidden folder is removed by the next run
// that writes in the same folder, since its process is gone.
TEST(Program, WhatAKilledRecordingLeavesTheNextRunRemoves) {
  TempDir tmp;
  {
    hosttest::Child child(Fixture({"--record", tmp / "show.mp4", "--record-frames", tmp / "f",
                                   "--scale", "8", "--preset", "veryslow"}));
    ASSERT_TRUE(child.WaitForOpenFile(tmp.path().string() + "/#"));
    child.Signal(SIGKILL);
    EXPECT_EQ(child.Wait().signal, SIGKILL);
  }
  const std::vector<std::string> left = tmp.Names();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".f.hazeloop-", 0), 0u) << left[0];
  ProgramResult r = hosttest::Run(Fixture({"--record", tmp / "next.mp4", "--max-seconds", "0.1"}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(tmp.Names(), std::vector<std::string>{"next.mp4"});
}

// A FIFO with no reader yet is waited for, and a FIFO whose reader takes
// nothing blocks the writes; a signal ends either wait.
TEST(Program, ASignalEndsTheWaitForAFifo) {
  for (bool reader : {false, true}) {
    TempDir tmp;
    const std::string fifo = tmp / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int held = reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    hosttest::Child child(Fixture({"--record", fifo}));
    ASSERT_TRUE(child.WaitUntilCatching(SIGTERM));
    if (reader) {
      ASSERT_TRUE(child.WaitForOpenFile(fifo));
    }
    child.Signal(SIGTERM);
    ProgramResult r = child.Wait();
    if (held >= 0) close(held);
    EXPECT_EQ(r.exit_code, host::kExitInterrupted) << reader << "\n" << r.err;
    EXPECT_NE(r.err.find("interrupted by SIGTERM; the stream to " + fifo + " ends there"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  }
}

}  // namespace
