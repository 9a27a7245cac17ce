// The caption scenes: the bands, the noise frames and the shake.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "demo/scenes.h"
#include "demo_fixture.h"
#include "gfx/blur.h"
#include "gfx/frame_buffers.h"
#include "gfx/text.h"
#include "gfx/video.h"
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

using CaptionScenesTest = ShowTest;

TEST_F(CaptionScenesTest, BandsWrapAtTheirEdges) {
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

TEST_F(CaptionScenesTest, BandDoublesEveryIndexOfItsRowsOnly) {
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

TEST_F(CaptionScenesTest, RipShowsNoiseFromRow51AndEndsWithTheFlash) {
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
  EXPECT_EQ(DacEntry(15), (std::array<uint8_t, 3>{63, 63, 63}));
  const auto back = BufferBytes(BackBuffer);
  EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](uint8_t v) { return v == 15; }));
}

TEST_F(CaptionScenesTest, BelieveShakesByVariantAndPosition) {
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

}  // namespace
}  // namespace demo_test
