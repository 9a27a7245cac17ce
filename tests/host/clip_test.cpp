// Clips and the kinds of --record, with the show itself: a clip from 40 s to
// 50 s is the whole recording's stretch between the same retraces (its
// frames.csv lines, its PNG files byte for byte, its sound sample for
// sample), its GIF decodes to exactly the frames' pixels with each frame's
// real delay, an MP4 clip has the clip's frames and length, a PNG is the
// retrace at 4:3 as F12 saves it, and a moment after the end is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output/exit_codes.h"
#include "png_read.h"
#include "program.h"
#include "start/front_end.h"
#include "start/show_start.h"
#include "video_check.h"

#ifdef HAZELOOP_PROGRAM

namespace {

using hosttest::ProgramResult;
using hosttest::Slurp;
using hosttest::TempDir;

constexpr size_t kWavHeader = 44;

std::string FramePng(const std::string& dir, uint64_t k) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(k));
  return dir + name;
}

// frames.csv's lines after the header.
std::vector<std::string> CsvLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

uint64_t FrameOf(const std::string& line) {
  return std::stoull(line.substr(0, line.find(',')));
}

// The delays of a GIF's frames, in hundredths of a second, from its blocks.
std::vector<int> GifDelays(const std::string& gif) {
  std::vector<int> delays;
  auto byte = [&](size_t i) { return i < gif.size() ? uint8_t(gif[i]) : uint8_t(0); };
  auto skip_blocks = [&](size_t i) {
    while (i < gif.size() && byte(i) != 0) i += size_t(byte(i)) + 1;
    return i + 1;
  };
  size_t i = 13;
  if (byte(10) & 0x80) i += 3u * (2u << (byte(10) & 7));
  while (i < gif.size() && byte(i) != 0x3B) {
    if (byte(i) == 0x21) {
      if (byte(i + 1) == 0xF9) delays.push_back(byte(i + 4) | byte(i + 5) << 8);
      i = skip_blocks(i + 2);
    } else if (byte(i) == 0x2C) {
      const uint8_t flags = byte(i + 9);
      i += 10;
      if (flags & 0x80) i += 3u * (2u << (flags & 7));
      i = skip_blocks(i + 1);
    } else {
      ADD_FAILURE() << "not a GIF block at " << i;
      break;
    }
  }
  return delays;
}

class ClipTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    whole_ = new TempDir;
    const ProgramResult r =
        hosttest::Run(hosttest::Hazeloop({"--record-frames", *whole_ / "f"}), 600);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete whole_;
    whole_ = nullptr;
  }
  void SetUp() override {
    if (!hosttest::HaveTool("ffprobe") || !hosttest::HaveTool("ffmpeg"))
      GTEST_SKIP() << "ffprobe and ffmpeg are needed";
  }
  static std::string Whole() { return *whole_ / "f"; }

  static TempDir* whole_;
};
TempDir* ClipTest::whole_ = nullptr;

TEST_F(ClipTest, FromFortyToFiftyIsTheWholeRecordingsStretch) {
  TempDir tmp;
  const ProgramResult r = hosttest::Run(hosttest::Hazeloop(
      {"--record-frames", tmp / "c", "--record", tmp / "c.gif", "--from", "40", "--to", "0:50"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;

  // The retraces from the first at or after 40 s to the last before 50 s.
  const uint64_t a = host::RetraceAt(40 * machine::kPsPerSecond);
  const uint64_t b = host::RetraceAt(50 * machine::kPsPerSecond);
  std::vector<std::string> whole;
  for (const std::string& line : CsvLines(Whole() + "/frames.csv"))
    if (FrameOf(line) >= a && FrameOf(line) < b) whole.push_back(line);
  ASSERT_EQ(whole.size(), b - a);
  EXPECT_EQ(CsvLines(tmp / "c/frames.csv"), whole);
  for (uint64_t k = a; k < b; ++k)
    ASSERT_EQ(Slurp(FramePng(tmp / "c", k)), Slurp(FramePng(Whole(), k))) << "frame " << k;
  EXPECT_FALSE(std::ifstream(FramePng(tmp / "c", a - 1)).good());
  EXPECT_FALSE(std::ifstream(FramePng(tmp / "c", b)).good());

  // The sound between the same retraces, sample for sample.
  const std::string clip_wav = Slurp(tmp / "c/audio.wav");
  const std::string whole_wav = Slurp(Whole() + "/audio.wav");
  const size_t from = kWavHeader + 4 * host::AudioFramesAt(host::RetraceTime(a));
  const size_t to = kWavHeader + 4 * host::AudioFramesAt(host::RetraceTime(b));
  ASSERT_LE(to, whole_wav.size());
  ASSERT_EQ(clip_wav.size(), kWavHeader + (to - from));
  EXPECT_TRUE(clip_wav.compare(kWavHeader, to - from, whole_wav, from, to - from) == 0);

  // The GIF: every frame's own pixels, and the real delays, the rounding
  // carried (1 and 2 hundredths, adding up to the clip's length).
  std::FILE* decoded = popen(
      ("ffmpeg -v error -i '" + tmp / "c.gif" + "' -vsync passthrough -f rawvideo -pix_fmt rgb24 -")
          .c_str(),
      "r");
  ASSERT_NE(decoded, nullptr);
  std::vector<uint8_t> frame(320 * 200 * 3);
  uint64_t k = a;
  while (std::fread(frame.data(), 1, frame.size(), decoded) == frame.size()) {
    hosttest::RgbImage png;
    ASSERT_TRUE(hosttest::ReadPngRgb(FramePng(Whole(), k), png)) << k;
    EXPECT_TRUE(png.rgb == frame) << "the GIF's frame of retrace " << k;
    ++k;
  }
  pclose(decoded);
  EXPECT_EQ(k, b);
  const std::vector<int> delays = GifDelays(Slurp(tmp / "c.gif"));
  ASSERT_EQ(delays.size(), b - a);
  int total = 0;
  for (const int d : delays) {
    EXPECT_TRUE(d == 1 || d == 2) << d;
    total += d;
  }
  EXPECT_EQ(total, int(std::lround(double(b - a) * 100.0 * 1796.0 / 125875.0)));
}

TEST_F(ClipTest, AnMp4ClipHoldsTheClipsFramesAndSound) {
  TempDir tmp;
  const ProgramResult r = hosttest::Run(hosttest::Hazeloop(
      {"--record", tmp / "c.mp4", "--scale", "1", "--from", "alien", "--to", "1:12"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const host::Timeline timeline = host::FindTimeline(host::DemoShow(), host::Setup{});
  ASSERT_GE(timeline.steps.size(), 11u);
  const uint64_t a = timeline.steps[10].retrace;  // the alien scene's first
  const uint64_t b = host::RetraceAt(72 * machine::kPsPerSecond);
  EXPECT_NE(r.err.find(std::to_string(b - a) + " frames, 320x240 H.264"), std::string::npos)
      << r.err;
  auto v = hosttest::Probe(tmp / "c.mp4", "v:0");
  auto s = hosttest::Probe(tmp / "c.mp4", "a:0");
  EXPECT_EQ(v["nb_frames"], std::to_string(b - a));
  EXPECT_NEAR(std::stod(s["duration"]), double(host::RetraceTime(b) - host::RetraceTime(a)) / 1e12,
              0.03);
  // Its first picture is the scene's first retrace (at this size, within
  // the codec's loss, far nearer to it than to the retraces either side).
  hosttest::RgbImage d;
  ASSERT_TRUE(hosttest::Decode(tmp / "c.mp4", 0, 320, 240, d));
  auto psnr = [&](uint64_t k) {
    return hosttest::Psnr(d, hosttest::Reference(FramePng(Whole(), k), 320, 240));
  };
  EXPECT_GE(psnr(a), 20.0);
  EXPECT_GT(psnr(a), psnr(a - 1) + 6.0);
  EXPECT_GT(psnr(a), psnr(a + 1) + 6.0);
}

TEST_F(ClipTest, APngIsTheRetraceAtFourToThree) {
  TempDir tmp;
  const ProgramResult r =
      hosttest::Run(hosttest::Hazeloop({"--record", tmp / "s.png", "--from", "45"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "") << "the show ran on to its farewell";
  const uint64_t k = host::RetraceAt(45 * machine::kPsPerSecond);
  hosttest::RgbImage shot;
  ASSERT_TRUE(hosttest::ReadPngRgb(tmp / "s.png", shot));
  EXPECT_EQ(shot.width, 1600);
  EXPECT_EQ(shot.height, 1200);
  EXPECT_TRUE(shot.rgb == hosttest::Reference(FramePng(Whole(), k), 1600, 1200).rgb);
}

// A run that takes no sound stops at its limit all the same.
TEST(Clip, AHeadlessRunStopsAtMaxSeconds) {
  const ProgramResult r = hosttest::Run(hosttest::Hazeloop({"--headless", "--max-seconds", "10"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("ran 700 frames; 0:10.0 of show"), std::string::npos) << r.err;
}

TEST(Clip, AMomentAfterTheEndOrAToBeforeTheFromIsRefused) {
  TempDir tmp;
  ProgramResult r =
      hosttest::Run(hosttest::Hazeloop({"--record-frames", tmp / "c", "--from", "3:00"}));
  EXPECT_EQ(r.exit_code, host::kExitUsage);
  EXPECT_NE(r.err.find("--from 3:00: the show ends before it, at 1:40."), std::string::npos)
      << r.err;
  EXPECT_EQ(tmp.Names(), std::vector<std::string>{});
  r = hosttest::Run(
      hosttest::Hazeloop({"--record-frames", tmp / "c", "--from", "credits", "--to", "20"}));
  EXPECT_EQ(r.exit_code, host::kExitUsage);
  EXPECT_NE(r.err.find("--to 20: not after --from credits"), std::string::npos) << r.err;
  EXPECT_EQ(tmp.Names(), std::vector<std::string>{});
}

// The README's table of the steps is what --list-steps prints.
TEST(Clip, TheReadmeListsTheStepsAsTheProgramDoes) {
  const char* src = std::getenv("HAZELOOP_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  const std::string readme = Slurp(std::string(src) + "/README.md");
  const ProgramResult r = hosttest::Run(hosttest::Hazeloop({"--list-steps"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "step  start    retrace  name");
  std::string table = "| step | starts at | retrace | scene |\n|---:|---|---:|---|\n";
  int steps = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string step, start, retrace, name;
    words >> step >> start >> retrace >> name;
    if (step == "the") {
      // "the show ends at M:SS.ss (retrace N)"
      EXPECT_NE(readme.find("The show " + line.substr(9) + "."), std::string::npos) << line;
      break;
    }
    table += "| " + step + " | " + start + " | " + retrace + " | " + name + " |\n";
    ++steps;
  }
  EXPECT_EQ(steps, 15);
  EXPECT_NE(readme.find(table), std::string::npos) << "the README should hold:\n" << table;
}

}  // namespace

#endif  // HAZELOOP_PROGRAM
