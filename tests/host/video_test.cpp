// The MP4 recorder checked from the outside, with ffprobe and ffmpeg: its
// streams, rate and length, and decoded pictures against the frame
// recorder's PNGs of the same moments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "media/video_recorder.h"
#include "output/errors.h"
#include "output/exit_codes.h"
#include "png_read.h"
#include "program.h"
#include "start/screen.h"
#include "video_check.h"

namespace {

using hosttest::Decode;
using hosttest::Probe;
using hosttest::Reference;
using hosttest::TempDir;

using hosttest::kFrame;

size_t WavFrames(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return (size_t(in.tellg()) - 44) / 4;
}

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hosttest::HaveTool("ffprobe") || !hosttest::HaveTool("ffmpeg"))
      GTEST_SKIP() << "ffprobe and ffmpeg are needed";
  }
};

TEST_F(VideoTest, RecordsH264AndAacAtTheDisplaysRateForTheShowsLength) {
  TempDir tmp;
  hosttest::ProgramResult r = hosttest::Run(
      hosttest::Fixture({"--record", tmp / "v.mp4", "--record-frames", tmp / "f", "--scale", "2"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The show's 420 frames, then 3 s (210 retraces) of the screen it left.
  EXPECT_NE(r.err.find("recorded " + tmp / "v.mp4" + ": 630 frames, 640x480 H.264"),
            std::string::npos)
      << r.err;
  auto v = Probe(tmp / "v.mp4", "v:0");
  auto a = Probe(tmp / "v.mp4", "a:0");
  auto f = Probe(tmp / "v.mp4", "");
  EXPECT_EQ(v["codec_name"], "h264");
  EXPECT_EQ(v["width"], "640");
  EXPECT_EQ(v["height"], "480");
  EXPECT_EQ(v["pix_fmt"], "yuv420p");
  EXPECT_EQ(v["r_frame_rate"], hosttest::DisplayRateText());
  EXPECT_EQ(v["nb_frames"], "630");
  EXPECT_EQ(a["codec_name"], "aac");
  EXPECT_EQ(a["sample_rate"], "48000");
  EXPECT_EQ(a["channels"], "2");
  // The show's length is the sound's, which runs to its exit; the picture
  // holds the end screen 210 retraces longer.
  double show = double(WavFrames(tmp / "f/audio.wav")) / 48000.0;
  EXPECT_NEAR(std::stod(f["duration"]), show + 210 * kFrame, kFrame);
  EXPECT_NEAR(std::stod(v["duration"]), show + 210 * kFrame, kFrame);
  EXPECT_NEAR(std::stod(a["duration"]), show, kFrame);
  // The end: the text screen with the farewell line, the frame recorder's
  // last frame; the show's last picture before it.
  hosttest::RgbImage end = Reference(tmp / "f/frame-000420.png", 640, 480);
  hosttest::RgbImage d419, d420, d629;
  ASSERT_TRUE(Decode(tmp / "v.mp4", 419, 640, 480, d419));
  ASSERT_TRUE(Decode(tmp / "v.mp4", 420, 640, 480, d420));
  ASSERT_TRUE(Decode(tmp / "v.mp4", 629, 640, 480, d629));
  EXPECT_GE(hosttest::Psnr(d420, end), 30.0);
  EXPECT_GE(hosttest::Psnr(d629, end), 30.0);
  EXPECT_LT(hosttest::Psnr(d419, end), 20.0);
}

// Pictures decoded from the MP4 match the PNGs of the same moments within
// the codec's loss, and not those of other moments.
TEST_F(VideoTest, DecodedPicturesMatchTheFrameRecorders) {
  TempDir tmp;
  hosttest::ProgramResult r =
      hosttest::Run(hosttest::Fixture({"--record", tmp / "v.mp4", "--record-frames", tmp / "f",
                                       "--scale", "2", "--max-seconds", "4"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  hosttest::RgbImage d10, d200;
  ASSERT_TRUE(Decode(tmp / "v.mp4", 10, 640, 480, d10));
  ASSERT_TRUE(Decode(tmp / "v.mp4", 200, 640, 480, d200));
  hosttest::RgbImage r10 = Reference(tmp / "f/frame-000010.png", 640, 480);
  hosttest::RgbImage r200 = Reference(tmp / "f/frame-000200.png", 640, 480);
  EXPECT_GE(hosttest::Psnr(d10, r10), 35.0);
  EXPECT_GE(hosttest::Psnr(d200, r200), 35.0);
  EXPECT_LT(hosttest::Psnr(d200, r10), 20.0);
}

// At another rate each output picture shows the retrace whose period holds
// its time: at 30 fps, picture 30 (1 s) is retrace 70, picture 90 (3 s) is
// retrace 210 (the reference of the wrong moment would fail: the fixture's
// picture changes at retrace 140).
TEST_F(VideoTest, AnotherFrameRateShowsThePictureOfEachMoment) {
  TempDir tmp;
  hosttest::ProgramResult r =
      hosttest::Run(hosttest::Fixture({"--record", tmp / "v.mp4", "--record-frames", tmp / "f",
                                       "--scale", "2", "--fps", "30", "--max-seconds", "4"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto v = Probe(tmp / "v.mp4", "v:0");
  EXPECT_EQ(v["r_frame_rate"], "30/1");

  EXPECT_EQ(v["nb_frames"], "120");
  hosttest::RgbImage d30, d90;
  ASSERT_TRUE(Decode(tmp / "v.mp4", 30, 640, 480, d30));
  ASSERT_TRUE(Decode(tmp / "v.mp4", 90, 640, 480, d90));
  EXPECT_GE(hosttest::Psnr(d30, Reference(tmp / "f/frame-000070.png", 640, 480)), 35.0);
  EXPECT_GE(hosttest::Psnr(d90, Reference(tmp / "f/frame-000210.png", 640, 480)), 35.0);
}

TEST(VideoRecorder, AnEncoderThatRefusesItsSettingsFailsWithCode71) {
  TempDir tmp;
  host::VideoSettings s;
  s.path = tmp / "v.mp4";
  s.preset = "bogus";
  try {
    host::VideoRecorder rec(s);
    FAIL() << "no error";
  } catch (const host::HostError& e) {
    EXPECT_EQ(e.exit_code, host::kExitEncoder);
    EXPECT_NE(std::string(e.what()).find("invalid preset 'bogus'"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(tmp.Names().empty());
}

}  // namespace
