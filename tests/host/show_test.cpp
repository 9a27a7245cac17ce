// The program hazeloop with the show itself: the whole show recorded to MP4
// and PNG frames and checked with ffprobe and ffmpeg, the frame recorder's
// files against the reference lines, and the show's last part in a window under
// Xvfb with SDL's file audio driver, screenshots compared with the
// recorder's frames.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "png_read.h"
#include "program.h"
#include "start/screen.h"
#include "start/show_digest.h"
#include "video_check.h"
#include "xserver.h"

#ifdef HAZELOOP_PROGRAM

namespace {

using hosttest::Decode;
using hosttest::Launch;
using hosttest::Probe;
using hosttest::ProgramResult;
using hosttest::Reference;
using hosttest::TempDir;

using hosttest::kFrame;

// The show's farewell line, alone on standard output.
bool IsFarewell(const std::string& out) {
  const std::string head = "  > hazeloop by quorvex core - version 1.1 - you are visitor number ";
  const std::string tail = " <  \n";
  if (out.size() <= head.size() + tail.size() || out.compare(0, head.size(), head) != 0 ||
      out.compare(out.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  std::string number = out.substr(head.size(), out.size() - head.size() - tail.size());
  return number.find_first_not_of("0123456789") == std::string::npos;
}

Launch Program(std::vector<std::string> args) {
  return hosttest::Hazeloop(std::move(args));
}

std::string FramePng(const std::string& dir, int k) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06d.png", k);
  return dir + name;
}

std::vector<std::vector<std::string>> Csv(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, ',');) fields.push_back(f);
    rows.push_back(fields);
  }
  return rows;
}

class ShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hosttest::HaveTool("ffprobe") || !hosttest::HaveTool("ffmpeg"))
      GTEST_SKIP() << "ffprobe and ffmpeg are needed";
  }
};

TEST_F(ShowTest, TheWholeShowRecordsToMp4AndFrames) {
  TempDir tmp;
  ProgramResult r = hosttest::Run(
      Program({"--record", tmp / "show.mp4", "--record-frames", tmp / "f", "--scale", "1"}), 600);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(IsFarewell(r.out)) << r.out;

  auto rows = Csv(tmp / "f/frames.csv");
  ASSERT_GT(rows.size(), 100u);
  for (size_t i = 1; i < rows.size(); ++i)
    ASSERT_LT(std::stoull(rows[i - 1][1]), std::stoull(rows[i][1])) << i;
  // The song position follows the show to the last position of the module.
  int last_order = 0;
  for (const auto& row : rows) last_order = std::max(last_order, std::stoi(row[2]));
  EXPECT_EQ(last_order, 38);

  auto v = Probe(tmp / "show.mp4", "v:0");
  auto a = Probe(tmp / "show.mp4", "a:0");
  auto f = Probe(tmp / "show.mp4", "");
  EXPECT_EQ(v["codec_name"], "h264");
  EXPECT_EQ(v["width"], "320");
  EXPECT_EQ(v["height"], "240");
  EXPECT_EQ(v["r_frame_rate"], hosttest::DisplayRateText());
  // The show's frames, then 210 retraces (3 s) of the text screen that it
  // leaves, the frame recorder's last frame.
  EXPECT_EQ(v["nb_frames"], std::to_string(rows.size() - 1 + 210));
  EXPECT_EQ(a["codec_name"], "aac");
  EXPECT_EQ(a["sample_rate"], "48000");
  EXPECT_EQ(a["channels"], "2");
  std::ifstream wav(tmp / "f/audio.wav", std::ios::binary | std::ios::ate);
  double show = double((size_t(wav.tellg()) - 44) / 4) / 48000.0;
  EXPECT_NEAR(std::stod(f["duration"]), show + 210 * kFrame, kFrame);
  EXPECT_NEAR(std::stod(v["duration"]), show + 210 * kFrame, kFrame);
  EXPECT_NEAR(std::stod(a["duration"]), show, kFrame);
}

// Frames of the show decoded from an MP4 of the default size (960x720)
// against the PNGs of the same moments: the opening title card and a frame
// of the emblem scene.
TEST_F(ShowTest, DecodedFramesMatchTheFrameRecordersWithinTheCodecsLoss) {
  TempDir tmp;
  ProgramResult r = hosttest::Run(
      Program({"--record", tmp / "show.mp4", "--record-frames", tmp / "f", "--max-seconds", "22"}),
      600);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (int k : {800, 1500}) {
    hosttest::RgbImage d;
    ASSERT_TRUE(Decode(tmp / "show.mp4", k, 960, 720, d));
    double psnr = hosttest::Psnr(d, Reference(FramePng(tmp / "f", k), 960, 720));
    EXPECT_GE(psnr, 35.0) << "frame " << k;
  }
}

// The reference lines (tests/references/show.txt) describe what the frame
// recorder writes: the first two seconds of the default set-up, read back
// from the PNG frames, frames.csv and audio.wav and digested as
// hazeloop-framehash digests the run, are the reference's lines.
class RecordedRun : public host::ShowDigest {
 public:
  RecordedRun() : ShowDigest(At, ~machine::VTime{0}) {}
  static host::SongPosition At() { return position; }
  static inline host::SongPosition position;

 protected:
  void Ended() override {}
};

TEST(ShowReferenceLines, AreWhatTheFrameRecorderWrites) {
  TempDir tmp;
  ProgramResult r =
      hosttest::Run(Program({"--record-frames", tmp / "f", "--max-seconds", "2"}), 120);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  RecordedRun run;
  for (const auto& row : Csv(tmp / "f/frames.csv")) {
    const int k = std::stoi(row[0]);
    const hosttest::PngFile png = hosttest::ReadPngRaw(FramePng(tmp / "f", k));
    ASSERT_TRUE(png.ok && png.width == 320 && png.height == 200) << "frame " << k;
    std::vector<uint8_t> palette(768);
    for (size_t i = 0; i < 768; ++i) palette[i] = uint8_t(png.palette[i] >> 2);  // 6-bit values
    machine::Frame f;
    f.index = uint64_t(k);
    f.time = std::stoull(row[1]) * machine::kPsPerUs;
    f.mode = 0x13;
    f.pixels = png.pixels.data();
    f.palette = palette.data();
    RecordedRun::position = {std::stoi(row[2]), std::stoi(row[3])};
    run.OnFrame(f);
  }
  std::ifstream wav(tmp / "f/audio.wav", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 44u + 2 * 48000 * 4);
  std::vector<int16_t> sound((bytes.size() - 44) / 2);
  std::memcpy(sound.data(), bytes.data() + 44, 2 * sound.size());
  run.OnAudio(sound.data(), sound.size() / 2);

  std::istringstream recorded(run.Lines("sb16"));
  const char* root = std::getenv("HAZELOOP_SOURCE_DIR");
  std::ifstream reference(std::string(root ? root : ".") + "/tests/references/show.txt");
  std::vector<std::string> want;
  for (std::string line; std::getline(reference, line) && want.size() < 2;)
    if (line.rfind("sb16 ", 0) == 0) want.push_back(line);
  ASSERT_EQ(want.size(), 2u);
  for (const std::string& w : want) {
    std::string got;
    std::getline(recorded, got);
    EXPECT_EQ(got, w);
  }
}

// Without a coprocessor the show refuses to start: its own message and
// code, and no summary of a run that never happened.
TEST(ShowProgram, WithoutACoprocessorOnlyTheShowSpeaks) {
  ProgramResult r = hosttest::Run(Program({"--no-fpu", "--headless"}));
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, "Numeric co-processor required\n");
  EXPECT_EQ(r.err, "");
}

// The window and the MP4 encoder come in a module of their own: the runs
// that need neither load neither SDL nor libav*.
TEST(ShowLibraries, OnlyTheRunsThatNeedTheWindowOrTheEncoderLoadThem) {
  TempDir tmp;
  struct Case {
    std::vector<std::string> args;
    bool media;
  };
  for (const Case& c : {Case{{"--headless"}, false}, Case{{"--record-frames", tmp / "f"}, false},
                        Case{{"--record", tmp / "show.mp4"}, true}}) {
    Launch l = Program(c.args);
    l.args.insert(l.args.end(), {"--max-seconds", "0.2"});
    l.set.push_back("LD_DEBUG=libs");
    ProgramResult r = hosttest::Run(l);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* lib : {"libSDL2", "libavcodec", "libavformat"})
      EXPECT_EQ(r.err.find(lib) != std::string::npos, c.media) << lib << " with " << c.args[0];
  }
}

#ifdef HAZELOOP_HAVE_XTEST

// The recorder's frames that best match a screenshot of the window: the
// first and the last of them (a picture that the show holds matches every
// frame that shows it) and their PSNR.
struct Match {
  int first = -1, last = -1;
  double psnr = 0;
};
Match BestMatch(const hosttest::Shot& shot, const std::string& dir, int frames) {
  hosttest::RgbImage s;
  s.width = shot.width;
  s.height = shot.height;
  s.rgb = shot.rgb;
  Match best;
  for (int k = 0; k < frames; ++k) {
    double p = hosttest::Psnr(s, Reference(FramePng(dir, k), shot.width, shot.height));
    if (p > best.psnr + 0.01)
      best = {k, k, p};
    else if (p > best.psnr - 0.01 && best.last == k - 1)
      best.last = k;
  }
  return best;
}

// The show's last part (from step 12, 20.7 s) in a 640x480 window to its
// own end and the farewell, its sound written by SDL's disk driver in real
// time; two screenshots of the window's inside show the show's pictures at
// 4:3, in order. (The whole show's pictures and sound are held against the
// references by the recorders' tests; the window's own paths by
// window_test.cpp.)
constexpr const char* kLastPart = "12";
constexpr double kLastPartSeconds = 1454 / 70.086;

TEST(ShowWindow, PlaysTheShowsLastPartToItsEndInAWindow) {
  if (!hosttest::HaveTool("Xvfb") || !hosttest::HaveTool("import"))
    GTEST_SKIP() << "Xvfb and ImageMagick's import are needed";
  TempDir tmp;
  // The reference: the part's first 14 s as the recorder sees them (the
  // pictures do not depend on the time of day).
  ProgramResult ref = hosttest::Run(
      Program({"--record-frames", tmp / "ref", "--step", kLastPart, "--max-seconds", "14"}), 300);
  ASSERT_EQ(ref.exit_code, 0) << ref.err;
  int frames = int(Csv(tmp / "ref/frames.csv").size());

  hosttest::Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty());
  Display* d = hosttest::OpenDisplay(xvfb.display());
  ASSERT_NE(d, nullptr);
  Launch l = Program({"--window-scale", "2", "--stats", "--exit-at-end", "--step", kLastPart});
  l.set = {"DISPLAY=" + xvfb.display(), "SDL_AUDIODRIVER=disk",
           "SDL_DISKAUDIOFILE=" + tmp / "sound.raw", hosttest::NoGlLeakCheck(),
           "XDG_CONFIG_HOME=" + tmp.path().string()};
  hosttest::Child child(l);
  Window w = 0;
  hosttest::Place place;
  ASSERT_TRUE(hosttest::WaitForWindow(d, "hazeloop", 10, w, place));
  EXPECT_EQ(place.width, 640);
  EXPECT_EQ(place.height, 480);

  // Two screenshots, 3 s and 11 s after the window appeared.
  auto shown = std::chrono::steady_clock::now();
  std::vector<hosttest::Shot> shots;
  // How much sound the speaker had played when each screenshot began and
  // ended, in seconds.
  std::vector<double> before, after;
  auto played = [&] {
    std::error_code ec;
    return double(std::filesystem::file_size(tmp / "sound.raw", ec)) / (48000.0 * 4);
  };
  for (double at : {3.0, 11.0}) {
    std::this_thread::sleep_until(shown + std::chrono::duration<double>(at));
    hosttest::Shot screen;
    before.push_back(played());
    ASSERT_TRUE(hosttest::Screenshot(xvfb.display(), screen));
    after.push_back(played());
    shots.push_back(screen.Crop(place.x, place.y, place.width, place.height));
  }
  // At the end, the text screen with the farewell line at its top.
  for (int i = 0; i < 12000 && !IsFarewell(child.OutSoFar()); ++i) hosttest::Sleep(0.01);
  std::string farewell = child.OutSoFar();
  ASSERT_TRUE(IsFarewell(farewell)) << farewell;
  hosttest::RgbImage want = hosttest::EndScreen(farewell.substr(0, farewell.size() - 1), 640, 480);
  double end_psnr = 0;
  for (int i = 0; i < 500 && end_psnr < 40; ++i) {
    hosttest::Shot screen;
    if (hosttest::Screenshot(xvfb.display(), screen)) {
      hosttest::Shot inside = screen.Crop(place.x, place.y, place.width, place.height);
      hosttest::RgbImage got;
      got.width = inside.width;
      got.height = inside.height;
      got.rgb = inside.rgb;
      end_psnr = hosttest::Psnr(got, want);
    }
    hosttest::Sleep(0.02);
  }
  EXPECT_GE(end_psnr, 40.0) << "no end screen with the farewell line";
  ProgramResult r = child.Wait(300);
  XCloseDisplay(d);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(IsFarewell(r.out)) << r.out;
  // Each screenshot is one of the show's pictures, scaled to the window's
  // 4:3 (the window's filter and the recorder's scaler differ a little at
  // the seams), in order. Between them the show went on with its sound:
  // never ahead of what the speaker played, and behind it only by what a
  // loaded machine costs (the speaker plays silence where the program did
  // not get to run, and the show waits that out).
  std::vector<Match> matches;
  for (size_t i = 0; i < shots.size(); ++i) {
    matches.push_back(BestMatch(shots[i], tmp / "ref", frames));
    EXPECT_GE(matches[i].psnr, 30.0) << "screenshot " << i << " best frame " << matches[i].first;
  }
  EXPECT_LT(matches[0].last, matches[1].first);
  double least = (matches[1].first - matches[0].last) * kFrame;
  double most = (matches[1].last - matches[0].first) * kFrame;
  EXPECT_LE(least, after[1] - before[0] + 2 * kFrame) << "the show ran ahead of its sound";
  EXPECT_GE(most, (before[1] - after[0]) / 2) << "the show fell far behind its sound";
  // The sound of the part went to the speaker in real time: as long as the
  // part, and not silent.
  std::ifstream raw(tmp / "sound.raw", std::ios::binary | std::ios::ate);
  ASSERT_TRUE(raw);
  double seconds = double(raw.tellg()) / (48000.0 * 4);
  EXPECT_GT(seconds, kLastPartSeconds - 1);
  raw.seekg(48000 * 4 * 5);
  std::vector<int16_t> s(48000 * 2);
  raw.read(reinterpret_cast<char*>(s.data()), std::streamsize(s.size() * 2));
  double sum = 0;
  for (int16_t v : s) sum += double(v) * v;
  EXPECT_GT(std::sqrt(sum / double(s.size())), 100.0);
}

#endif  // HAZELOOP_HAVE_XTEST

}  // namespace

#endif  // HAZELOOP_PROGRAM
