// The first four scenes: the bands, the noise frames, the shake, the
// emblem's flash and the discharge's bolts and growth.
#include "demo/scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "demo/demo_runtime.h"
#include "demo_fixture.h"
#include "gfx/blur.h"
#include "gfx/draw.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "machine/devices/vga.h"
#include "machine/memory.h"
#include "machine/runtime.h"

namespace demo_test {
namespace {

// The first generator state from which the next draws satisfy `ok`.
uint32_t SeedWhere(const std::function<bool()>& ok) {
  for (uint32_t seed = 1; seed < 1000000; ++seed) {
    RandSeed = seed;
    if (ok()) {
      RandSeed = seed;
      return seed;
    }
  }
  ADD_FAILURE() << "no seed found";
  return 0;
}

std::array<uint8_t, 3> Dac(uint8_t i) {
  const uint8_t* p = machine::VgaPalette() + 3 * i;
  return {p[0], p[1], p[2]};
}

using Scenes1Test = ShowTest;

TEST_F(Scenes1Test, BandsWrapAtTheirEdges) {
  struct Case {
    std::array<int16_t, 4> from;
    bool steps_zero;  // all four draws 0, else all at least 1
    std::array<int16_t, 4> to;
  };
  const Case cases[] = {
      // Past row 179 bands 1 and 3 wrap to row 0; above row 0 bands 2 and 4 to row 179.
      {{179, 0, 179, 0}, false, {0, 179, 0, 179}},
      // A step of 0 leaves every band at its edge.
      {{179, 0, 179, 0}, true, {179, 0, 179, 0}},
  };
  for (const Case& c : cases) {
    SeedWhere([&] {
      const uint16_t d[4] = {Random(5), Random(5), Random(10), Random(10)};
      return std::all_of(d, d + 4, [&](uint16_t v) { return c.steps_zero ? v == 0 : v >= 1; });
    });
    int16_t y[4] = {c.from[0], c.from[1], c.from[2], c.from[3]};
    MoveBands(y, 20);
    EXPECT_EQ((std::array<int16_t, 4>{y[0], y[1], y[2], y[3]}), c.to);
  }
  // Away from the edges: 1 and 3 move down by Random(5) and Random(10), 2 and 4 up.
  const uint32_t seed = 12345;
  RandSeed = seed;
  const int16_t d[4] = {int16_t(Random(5)), int16_t(Random(5)), int16_t(Random(10)),
                        int16_t(Random(10))};
  RandSeed = seed;
  int16_t y[4] = {100, 100, 100, 100};
  MoveBands(y, 20);
  EXPECT_EQ(y[0], 100 + d[0]);
  EXPECT_EQ(y[1], 100 - d[1]);
  EXPECT_EQ(y[2], 100 + d[2]);
  EXPECT_EQ(y[3], 100 - d[3]);
}

TEST_F(Scenes1Test, BandDoublesEveryIndexOfItsRowsOnly) {
  ClearBuffer(BackBuffer, 200);
  DoubleBand(BackBuffer, 10, 20);
  EXPECT_EQ(machine::PeekB(BackBuffer, 320 * 9 + 319), 200);
  EXPECT_EQ(machine::PeekB(BackBuffer, 320 * 10), 144);
  EXPECT_EQ(machine::PeekB(BackBuffer, 320 * 29 + 319), 144);
  EXPECT_EQ(machine::PeekB(BackBuffer, 320 * 30), 200);
  // Overlapping bands double the shared rows once per band.
  ClearBuffer(BackBuffer, 63);
  DoubleBand(BackBuffer, 100, 20);
  DoubleBand(BackBuffer, 110, 20);
  EXPECT_EQ(machine::PeekB(BackBuffer, 320 * 105), 126);
  EXPECT_EQ(machine::PeekB(BackBuffer, 320 * 115), 252);
  EXPECT_EQ(machine::PeekB(BackBuffer, 320 * 125), 126);
  // The lowest band a scene can have ends on row 198.
  ClearBuffer(BackBuffer, 1);
  DoubleBand(BackBuffer, 179, 20);
  EXPECT_EQ(machine::PeekB(BackBuffer, 320 * 198 + 319), 2);
  EXPECT_EQ(machine::PeekB(BackBuffer, 320 * 199), 1);
}

TEST_F(Scenes1Test, RipShowsNoiseFromRow51AndEndsWithTheFlash) {
  struct Shown {
    bool back, noise;
  };
  std::vector<Shown> shown;
  on_frame_step = [&](int) {
    const auto video = BufferBytes(kVideoSegment);
    const auto second = BufferBytes(SecondBuffer);
    const bool noise = video == second && std::all_of(video.begin(), video.end(), [](uint8_t v) {
                         return v >= 63 && v <= 189;
                       });
    shown.push_back({video == BufferBytes(BackBuffer), noise});
  };
  // Frame 1 reads row 50, frame 2 row 51, frame 3 row 63, frame 4 row 0.
  const int n = RunWithScript({9, 50}, {{9, 51}, {9, 63}, {9, 0}, {10, 0}}, [] { RipScene(1); });
  ASSERT_EQ(n, 4);
  EXPECT_TRUE(shown[0].back && !shown[0].noise);
  EXPECT_TRUE(!shown[1].back && shown[1].noise);
  EXPECT_TRUE(!shown[2].back && shown[2].noise);
  EXPECT_TRUE(shown[3].back && !shown[3].noise);
  EXPECT_EQ(Dac(15), (std::array<uint8_t, 3>{63, 63, 63}));
  const auto back = BufferBytes(BackBuffer);
  EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](uint8_t v) { return v == 15; }));
}

TEST_F(Scenes1Test, BelieveShakesByVariantAndPosition) {
  constexpr auto kText = Counted("B E L I E V E  N O T H I N G");
  struct Case {
    int16_t variant;
    uint8_t order;
    int spread;  // the shaken copy lies at (x0, y0) to (x0 + spread - 1, y0 + spread - 1)
    int16_t x0, y0;
  };
  const Case cases[] = {
      {1, 16, 5, 43, 94},                       // variant 1 never shakes harder
      {2, 13, 5, 43, 94},                       // (13 - 14) * 4 is below 1
      {2, 14, 5, 43, 94},  {2, 15, 8, 41, 92},  // s = 4
      {2, 16, 12, 39, 90},                      // s = 8
  };
  for (const Case& c : cases) {
    for (int corner : {0, c.spread - 1}) {
      SCOPED_TRACE(testing::Message()
                   << "variant " << c.variant << " order " << int(c.order) << " corner " << corner);
      const uint16_t range = uint16_t(c.spread);
      const uint32_t seed =
          SeedWhere([&] { return Random(range) == corner && Random(range) == corner; });
      ClearBuffer(reference, 0);
      DrawText8(reference, int16_t(c.x0 + corner), int16_t(c.y0 + corner), 255, kText);
      Blur(reference);
      DrawText8(reference, 45, 96, 255, kText);
      RandSeed = seed;
      const uint8_t end = c.variant == 1 ? 12 : 17;
      ASSERT_EQ(RunWithScript({c.order, 0}, {{end, 0}}, [&] { BelieveScene(c.variant); }), 1);
      EXPECT_TRUE(BufferBytes(BackBuffer) == BufferBytes(reference));
    }
  }
}

TEST_F(Scenes1Test, EmblemFlashesOnFrame192ThenWarmsIn) {
  // The flash: the buffer cleared to 63, then blurred (which darkens its
  // edges a little). The emblem lies at (86, 61) to (233, 138).
  auto flash = [] {
    const auto v = BufferBytes(kVideoSegment);
    const auto bright =
        std::count_if(v.begin(), v.end(), [](uint8_t x) { return x >= 56 && x <= 63; });
    return bright > 60000;
  };
  auto emblem_pixels = [] {
    int count = 0;
    for (uint16_t y = 61; y <= 138; ++y)
      for (uint16_t x = 86; x <= 233; ++x)
        count += machine::PeekB(kVideoSegment, uint16_t(320 * y + x)) >= 64;
    return count;
  };
  SetDacEntry(200, 1, 2, 3);
  std::vector<int> flashes, emblem;
  on_frame_step = [&](int frame) {
    if (flash()) flashes.push_back(frame);
    emblem.push_back(emblem_pixels());
  };
  std::vector<SongPosition> script(193, {17, 0});
  script.back() = {19, 0};
  ASSERT_EQ(RunWithScript({17, 0}, script, [] { EmblemScene(); }), 193);
  ASSERT_FALSE(flashes.empty());
  EXPECT_EQ(flashes.front(), 192);  // and it glows on from there
  EXPECT_EQ(emblem[191], 0);
  EXPECT_GT(emblem[192], 1000) << emblem[192];
  EXPECT_EQ(Dac(10), (std::array<uint8_t, 3>{5, 0, 10}));
  EXPECT_EQ(Dac(74), (std::array<uint8_t, 3>{36, 5, 53}));
  EXPECT_EQ(Dac(138), (std::array<uint8_t, 3>{63, 36, 0}));
  EXPECT_EQ(Dac(200), (std::array<uint8_t, 3>{1, 2, 3}));

  // A machine that renders only 191 frames before position 19 never flashes.
  flashes.clear();
  script.resize(191);
  script.back() = {19, 0};
  ASSERT_EQ(RunWithScript({17, 0}, script, [] { EmblemScene(); }), 191);
  EXPECT_TRUE(flashes.empty());
}

TEST_F(Scenes1Test, BoltsUseEveryPairButTheLast) {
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

TEST_F(Scenes1Test, DischargeGrowsThenShowsTheSinkingTitle) {
  struct Seen {
    int16_t right_end;  // x of the first recorded point: 159 + h
    std::array<uint8_t, 3> glow;
    uint8_t brightest;
  };
  std::vector<Seen> seen;
  on_frame_step = [&](int) {
    const auto v = BufferBytes(kVideoSegment);
    seen.push_back({EllipsePoints[0].x, Dac(16), *std::max_element(v.begin(), v.end())});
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
