// Pixels, spans, lines and the ellipse.
#include "gfx/draw.h"

#include <cstdlib>
#include <random>
#include <vector>

#include "gfx_test.h"

namespace {

class DrawTest : public GfxTest {};

TEST_F(DrawTest, HLineIsHalfOpen) {
  HLine(10, 13, 50, 9, buffer_);
  EXPECT_EQ(Changed(), (PixelSet{{10, 50}, {11, 50}, {12, 50}}));
  HLine(40, 40, 60, 9, buffer_);
  EXPECT_EQ(Changed().size(), 3u);
  HLine(0, 320, 70, 4, buffer_);
  for (int x = 0; x < 320; ++x) ASSERT_EQ(At(x, 70), 4);
  EXPECT_EQ(At(0, 71), 0);
  EXPECT_EQ(At(319, 69), 0);
}

TEST_F(DrawTest, HLinePastTheLastRowStopsAtTheBufferEnd) {
  HLine(300, 340, 199, 7, buffer_);
  EXPECT_EQ(Changed().size(), 20u);
  EXPECT_TRUE(TailUntouched());
  // x1 > x2 makes a count of 65526: the span runs to the end of the
  // segment, wraps to offset 0 and stops ten bytes short of its start.
  HLine(10, 0, 100, 5, buffer_);
  PixelSet gap;
  for (int x = 0; x < 10; ++x) gap.insert({x, 100});
  EXPECT_EQ(Changed(5), gap);
  EXPECT_TRUE(TailUntouched());
}

struct LineCase {
  int x1, y1, x2, y2;
  PixelSet pixels;
};

TEST_F(DrawTest, LineWalksItsAccumulator) {
  const LineCase cases[] = {
      {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
      {5, 5, 5, 5, {{5, 5}}},
      // Reversed, the same line takes its steps at other places.
      {5, 2, 0, 0, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {4, 1, 0, 0, {{4, 1}, {3, 1}, {2, 0}, {1, 0}, {0, 0}}},
  };
  for (const LineCase& c : cases) {
    std::memset(Mem(), 0, 64000);
    Line(int16_t(c.x1), int16_t(c.y1), int16_t(c.x2), int16_t(c.y2), 1, buffer_);
    EXPECT_EQ(Changed(), c.pixels) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
}

TEST_F(DrawTest, LineClippedSkipsOffScreenPixelsWhereLineWraps) {
  LineClipped(-5, 10, 5, 10, 3, buffer_);
  PixelSet expect;
  for (int x = 0; x <= 5; ++x) expect.insert({x, 10});
  EXPECT_EQ(Changed(), expect);

  // Without clipping, x = -5..-1 of row 10 are x = 315..319 of row 9.
  std::memset(Mem(), 0, 64000);
  Line(-5, 10, 5, 10, 3, buffer_);
  for (int x = 315; x < 320; ++x) expect.insert({x, 9});
  EXPECT_EQ(Changed(), expect);
}

// A line as the original walks it: the accumulator and a step per pixel,
// 16-bit coordinates, the pixel's offset formed from them, and for the
// clipped line the test against the screen.
void SteppedLine(uint8_t* b, int x1, int y1, int x2, int y2, uint8_t colour, bool clip) {
  const int dx = x2 - x1, dy = y2 - y1;
  const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
  const bool x_major = std::abs(dx) > std::abs(dy);
  const int longer = x_major ? std::abs(dx) : std::abs(dy);
  const int shorter = x_major ? std::abs(dy) : std::abs(dx);
  int acc = longer >> 1;
  int16_t x = int16_t(x1), y = int16_t(y1);
  for (int i = 0; i <= longer; ++i) {
    const uint16_t offset = uint16_t(x + 320 * y);
    if ((!clip || (x >= 0 && x <= 319 && y >= 0 && y <= 199)) && offset < 64000) b[offset] = colour;
    acc += shorter;
    if (acc >= longer) {
      acc -= longer;
      x = int16_t(x + sx), y = int16_t(y + sy);
    } else {
      x = int16_t(x + (x_major ? sx : 0)), y = int16_t(y + (x_major ? 0 : sy));
    }
  }
}

TEST_F(DrawTest, LinesSetThePixelsOfTheSteppedWalk) {
  std::mt19937 rng(99);
  std::vector<uint8_t> expect(65536);
  for (int round = 0; round < 3000; ++round) {
    // Ends on the screen, near it, far off it and at the ends of the 16-bit
    // range; lines of every slope, the octants' edges included.
    const int spread = round % 4 == 0 ? 65536 : round % 4 == 1 ? 2000 : round % 4 == 2 ? 500 : 40;
    auto coordinate = [&](int centre) {
      return int16_t(std::clamp(centre + int(rng() % spread) - spread / 2, -32768, 32767));
    };
    int16_t x1 = coordinate(160), y1 = coordinate(100);
    int16_t x2 = coordinate(160), y2 = coordinate(100);
    if (round % 7 == 0)
      y2 = int16_t(std::clamp(y1 + (x2 - x1) * (round % 2 ? 1 : -1), -32768, 32767));
    if (round % 11 == 0) x2 = x1;
    if (round % 5 == 0) {
      // Shallow or steep, across an edge along the shorter axis, where the
      // clipped run ends at a diagonal step.
      const int edge = (round / 5) % 4;  // x = 0, x = 319, y = 0, y = 199
      const int at = edge == 1 ? 319 : edge == 3 ? 199 : 0;
      const int a = at - 4 + int(rng() % 9), b = at - 4 + int(rng() % 9);
      const int c = int(rng() % 700) - 200, d = int(rng() % 700) - 200;
      if (edge < 2)
        x1 = int16_t(a), x2 = int16_t(b), y1 = int16_t(c), y2 = int16_t(d);
      else
        y1 = int16_t(a), y2 = int16_t(b), x1 = int16_t(c), x2 = int16_t(d);
    }
    const bool clip = round % 2 == 1;
    for (int i = 0; i < 64000; ++i) Mem()[i] = uint8_t(i % 3);
    std::memcpy(expect.data(), Mem(), 65536);
    SteppedLine(expect.data(), x1, y1, x2, y2, 200, clip);
    (clip ? LineClipped : Line)(x1, y1, x2, y2, 200, buffer_);
    ASSERT_EQ(std::memcmp(Mem(), expect.data(), 65536), 0)
        << (clip ? "LineClipped " : "Line ") << x1 << "," << y1 << " to " << x2 << "," << y2;
  }
}

TEST_F(DrawTest, PixelsOutsideTheScreen) {
  for (Pixel p : {Pixel{320, 0}, Pixel{0, 200}, Pixel{-1, 5}, Pixel{5, -1}})
    PutPixelClipped(int16_t(p.first), int16_t(p.second), 1, buffer_);
  EXPECT_EQ(Changed(), PixelSet{});
  PutPixelClipped(319, 199, 1, buffer_);
  EXPECT_EQ(Mem()[63999], 1);

  // Unclipped: x = -2 is x = 318 of the row above; an offset at 64000..65535
  // (row 200, x = -1 of row 0, row -1) is dropped.
  std::memset(Mem(), 0, 64000);
  PutPixel(-2, 5, 2, buffer_);
  EXPECT_EQ(Changed(), (PixelSet{{318, 4}}));
  for (Pixel p : {Pixel{0, 200}, Pixel{-1, 0}, Pixel{5, -1}, Pixel{321, 201}})
    PutPixel(int16_t(p.first), int16_t(p.second), 2, buffer_);
  EXPECT_EQ(Changed().size(), 1u);
  EXPECT_TRUE(TailUntouched());
}

TEST_F(DrawTest, ThickLineDoublesLeftwardsWhenVerticalElseUpwards) {
  ThickLine(10, 10, 10, 20, 1, buffer_);
  PixelSet expect;
  for (int y = 10; y <= 20; ++y) expect.insert({10, y}), expect.insert({9, y});
  EXPECT_EQ(Changed(), expect);

  std::memset(Mem(), 0, 64000);
  Line(10, 10, 20, 15, 1, buffer_);
  const PixelSet line = Changed();
  std::memset(Mem(), 0, 64000);
  ThickLine(10, 10, 20, 15, 1, buffer_);
  expect = line;
  for (Pixel p : line) expect.insert({p.first, p.second - 1});
  EXPECT_EQ(Changed(), expect);

  // Clipped: a doubled line along row 0 keeps only row 0.
  std::memset(Mem(), 0, 64000);
  ThickLine(0, 0, 9, 0, 1, buffer_);
  EXPECT_EQ(Changed().size(), 10u);
  EXPECT_TRUE(TailUntouched());
}

struct EllipseCase {
  int h, k;
  std::vector<Pixel> quarter;  // (v, u) as visited
};

TEST_F(DrawTest, EllipseRecordsFourPointsPerStep) {
  const EllipseCase cases[] = {
      {5, 5, {{5, 0}, {5, 1}, {5, 2}, {4, 3}, {3, 4}, {2, 5}, {1, 5}, {0, 5}}},
      {3, 2, {{3, 0}, {3, 1}, {2, 2}, {1, 2}, {0, 2}}},
      {10,
       3,
       {{10, 0}, {9, 1}, {8, 2}, {7, 2}, {6, 2}, {5, 2}, {4, 3}, {3, 3}, {2, 3}, {1, 3}, {0, 3}}},
      {5, 0, {{5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}}},
      {0, 7, {{0, 0}}},
  };
  const int cx = 100, cy = 60;
  for (const EllipseCase& c : cases) {
    Ellipse(cx, cy, int16_t(c.h), int16_t(c.k), 0);
    ASSERT_EQ(EllipsePointCount, int16_t(4 * c.quarter.size())) << c.h << "x" << c.k;
    for (size_t i = 0; i < c.quarter.size(); ++i) {
      const auto [v, u] = c.quarter[i];
      const ScreenPoint expect[4] = {
          {int16_t(cx + v), int16_t(cy + u)},
          {int16_t(cx - v), int16_t(cy - u)},
          {int16_t(cx + v), int16_t(cy - u)},
          {int16_t(cx - v), int16_t(cy + u)},
      };
      for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(EllipsePoints[4 * i + j].x, expect[j].x) << c.h << "x" << c.k << " #" << i;
        EXPECT_EQ(EllipsePoints[4 * i + j].y, expect[j].y) << c.h << "x" << c.k << " #" << i;
      }
    }
  }
  EXPECT_EQ(Changed(), PixelSet{});  // recording draws nothing
}

TEST_F(DrawTest, TheShowsLargeRecordedEllipse) {
  Ellipse(159, 99, 147, 80, 0);
  ASSERT_EQ(EllipsePointCount, 672);
  const ScreenPoint first[8] = {{306, 99},  {12, 99}, {306, 99}, {12, 99},
                                {306, 100}, {12, 98}, {306, 98}, {12, 100}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(EllipsePoints[i].x, first[i].x) << i;
    EXPECT_EQ(EllipsePoints[i].y, first[i].y) << i;
  }
  // Entries 2i and 2i + 1 lie opposite each other through the centre.
  for (int i = 0; i < 672; i += 2) {
    ASSERT_EQ(EllipsePoints[i].x + EllipsePoints[i + 1].x, 2 * 159) << i;
    ASSERT_EQ(EllipsePoints[i].y + EllipsePoints[i + 1].y, 2 * 99) << i;
  }
}

TEST_F(DrawTest, DrawingEllipseGoesToBackBufferAndClearsTheCount) {
  Ellipse(50, 50, 3, 2, 0);
  const ScreenPoint kept = EllipsePoints[5];
  Ellipse(160, 100, 3, 2, 9);
  EXPECT_EQ(EllipsePointCount, 0);
  EXPECT_EQ(EllipsePoints[5].x, kept.x);
  EXPECT_EQ(EllipsePoints[5].y, kept.y);
  PixelSet expect;
  for (auto [v, u] : {Pixel{3, 0}, Pixel{3, 1}, Pixel{2, 2}, Pixel{1, 2}, Pixel{0, 2}})
    for (int sv : {-1, 1})
      for (int su : {-1, 1}) expect.insert({160 + sv * v, 100 + su * u});
  EXPECT_EQ(Changed(), expect);
}

TEST_F(DrawTest, EllipseRecordingStopsAtTheTableEnd) {
  Ellipse(160, 100, 300, 300, 0);  // more than 1001 entries
  EXPECT_EQ(EllipsePointCount, kEllipsePointsMax);
  EXPECT_EQ(EllipsePoints[0].x, 460);
}

}  // namespace
