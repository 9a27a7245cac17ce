// The discharge scene: its bolts and the growth of its ellipse.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "demo/scenes.h"
#include "demo_fixture.h"
#include "gfx/draw.h"
#include "gfx/frame_buffers.h"
#include "gfx/video.h"
#include "machine/memory.h"
#include "machine/runtime.h"

namespace demo_test {
namespace {

using DischargeSceneTest = ShowTest;

TEST_F(DischargeSceneTest, BoltsUseEveryPairButTheLast) {
  // Three recorded pairs, each joining a top and a bottom point of one column.
  const ScreenPoint points[6] = {{50, 20}, {50, 180}, {150, 20}, {150, 180}, {250, 20}, {250, 180}};
  std::copy(points, points + 6, EllipsePoints);
  EllipsePointCount = 6;
  ClearBuffer(BackBuffer, 0);
  RandSeed = 1;
  for (int i = 0; i < 400; ++i) DrawBolt();
  auto lit = [](int x1, int x2, int y1, int y2) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x)
        if (machine::PeekB(BackBuffer, uint16_t(320 * y + x)) != 0) return true;
    return false;
  };
  // Each end moves by -10 to +4: pair 0 stays within columns 40 to 54 and
  // reaches from near row 20 to near row 180; pair 1 likewise at 140 to 154.
  EXPECT_TRUE(lit(40, 54, 10, 14));
  EXPECT_TRUE(lit(40, 54, 180, 184));
  EXPECT_TRUE(lit(140, 154, 10, 14));
  EXPECT_FALSE(lit(0, 39, 0, 199));
  EXPECT_FALSE(lit(55, 139, 0, 199));
  EXPECT_FALSE(lit(155, 319, 0, 199));
  EXPECT_FALSE(lit(40, 154, 0, 9));
  EXPECT_FALSE(lit(40, 154, 185, 199));
}

TEST_F(DischargeSceneTest, DischargeGrowsThenShowsTheSinkingTitle) {
  struct Seen {
    int16_t right_end;  // x of the first recorded point: 159 + h
    std::array<uint8_t, 3> glow;
    uint8_t brightest;
  };
  std::vector<Seen> seen;
  on_frame_step = [&](int) {
    const auto v = BufferBytes(kVideoSegment);
    seen.push_back({EllipsePoints[0].x, DacEntry(16), *std::max_element(v.begin(), v.end())});
  };
  std::vector<SongPosition> script(60, {19, 0});
  script.back() = {23, 0};
  ClearBuffer(BackBuffer, 0);
  ASSERT_EQ(RunWithScript({19, 0}, script, [] { DischargeScene(); }), 60);
  // a = 5, 8, ..., 71 over the first 23 frames: h = 2a + 7 from 17 to 149.
  EXPECT_EQ(seen[0].right_end, 159 + 17);
  EXPECT_EQ(seen[1].right_end, 159 + 23);
  EXPECT_EQ(seen[22].right_end, 159 + 149);
  EXPECT_EQ(seen[59].right_end, 159 + 149);
  EXPECT_EQ(EllipsePointCount, 676);
  // Entry 16 is the glow's peak (a div 2 + 10, a div 2 + 10, a div 4).
  EXPECT_EQ(seen[0].glow, (std::array<uint8_t, 3>{12, 12, 1}));
  EXPECT_EQ(seen[22].glow, (std::array<uint8_t, 3>{45, 45, 17}));
  EXPECT_EQ(seen[59].glow, (std::array<uint8_t, 3>{45, 45, 17}));
  // Bolts are colour 55; the title comes on frame 24 in colour 70, then 72,
  // ... and stays at 127 from frame 54.
  for (int f = 0; f < 23; ++f) EXPECT_LE(seen[f].brightest, 55) << "frame " << f + 1;
  EXPECT_GT(seen[23].brightest, 55);
  EXPECT_LE(seen[23].brightest, 70);
  EXPECT_LE(seen[24].brightest, 72);
  for (int f = 23; f < 60; ++f) EXPECT_LE(seen[f].brightest, 127) << "frame " << f + 1;
  EXPECT_GT(seen[59].brightest, 72);
}

}  // namespace
}  // namespace demo_test
