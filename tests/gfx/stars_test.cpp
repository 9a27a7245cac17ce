// The star field: projection, the move, the colour by distance from the
// edges, the visibility test and the order of the random numbers.
#include "gfx/stars.h"

#include "gfx_test.h"

namespace {

// Tests the star field stage by stage: values are put straight into the global Stars or
// StarPoints, one stage runs, and its result is read back. The fixture calls StarsInit first, so a
// test overwrites just the entries it needs. Drawing tests also rewind the global RandSeed, which
// lets them work out beforehand the random numbers StarsDraw will use.
class StarsTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    StarsInit();
  }
  // Every star but the first off screen, so that only the first can draw.
  void OnlyFirstStarAt(int px, int py) {
    // (0, 0) lies on two screen edges, where StarsDraw plots nothing.
    for (ScreenPoint& p : StarPoints) p = {0, 0};
    StarPoints[0] = {int16_t(px), int16_t(py)};
  }
};

// The expected points fit 160 + x * 128 / z and 100 + y * 128 / z. For y = -50, z = 500 the
// quotient is -12.8, cut to -12, giving 88; rounding down would give 87.
TEST_F(StarsTest, ProjectionTruncatesTowardZero) {
  struct {
    Star star;
    Pixel screen;
  } const cases[] = {
      {{100, -50, 500}, {185, 88}},
      {{100, -50, 64}, {360, 0}},
      {{-1, -1, 1000}, {160, 100}},
      {{-159, 99, 1}, {-20192, 12772}},
  };
  for (const auto& c : cases) {
    Stars[0] = c.star;
    StarsProject();
    EXPECT_EQ(StarPoints[0].x, c.screen.first) << c.star.x << "," << c.star.y << "," << c.star.z;
    EXPECT_EQ(StarPoints[0].y, c.screen.second) << c.star.x << "," << c.star.y << "," << c.star.z;
  }
}

// Each move adds 2 and takes 1000 off a depth above 1000: 999 becomes 1001, then 1.
TEST_F(StarsTest, MoveWrapsPastDepth1000) {
  Stars[0].z = 999;
  Stars[1].z = 1000;
  Stars[2].z = 1;
  StarsMove();
  EXPECT_EQ(Stars[0].z, 1);
  EXPECT_EQ(Stars[1].z, 2);
  EXPECT_EQ(Stars[2].z, 3);
}

TEST_F(StarsTest, InitScattersPointsAwayFromTheAxes) {
  for (int i = 1; i <= kStarCount; ++i) {
    const Star& s = Stars[i - 1];
    ASSERT_EQ(s.z, i);
    ASSERT_NE(s.x, 0);
    ASSERT_NE(s.y, 0);
    ASSERT_TRUE(s.x >= -160 && s.x <= 159) << i;
    ASSERT_TRUE(s.y >= -100 && s.y <= 99) << i;
  }
  EXPECT_EQ(StarCentreX, 160);
  EXPECT_EQ(StarCentreY, 100);
}

TEST_F(StarsTest, ColourGrowsTowardsTheCentreAndJitterComesFromTwoDraws) {
  struct {
    int px, py, colour;
  } const cases[] = {{160, 100, 127}, {80, 50, 34}, {200, 150, 57}, {40, 100, 57},
                     {160, 10, 43},   {1, 1, 0},    {319, 199, 0}};
  for (int base : {0, 31}) {
    for (const auto& c : cases) {
      // The background is 255 because colour 0 is an expected result and must count as a change.
      std::memset(Mem(), 255, 64000);
      OnlyFirstStarAt(c.px, c.py);
      // The first two numbers are the first star's jx and jy, in this order.
      const uint32_t seed = RandSeed;
      const int jx = Random(5), jy = Random(5);
      RandSeed = seed;
      StarsDraw(int16_t(base));
      const int x = c.px - 2 + jx, y = c.py - 2 + jy;
      // The cast wraps negative positions: (-1, -1) gives -321, which becomes 65215 and is dropped
      // as past the buffer.
      const uint16_t offset = uint16_t(x + 320 * y);
      if (offset >= 64000) {
        EXPECT_EQ(Changed(255), PixelSet{}) << "dropped jitter at " << x << "," << y;
        continue;
      }
      EXPECT_EQ(Mem()[offset], c.colour + base) << c.px << "," << c.py << " base " << base;
      EXPECT_EQ(Changed(255).size(), 1u);
    }
  }
}

TEST_F(StarsTest, PointsOnTheEdgesAreNotDrawnButStillDrawTheirNumbers) {
  const Pixel edges[] = {{0, 50}, {320, 50}, {100, 0}, {100, 200}};
  for (Pixel e : edges) {
    std::memset(Mem(), 0, 64000);
    OnlyFirstStarAt(e.first, e.second);
    const uint32_t seed = RandSeed;
    // Two numbers per star, drawn or not, keep the random sequence independent of visibility.
    for (int i = 0; i < 2 * kStarCount; ++i) Random(5);
    const uint32_t after = RandSeed;
    RandSeed = seed;
    StarsDraw(0);
    EXPECT_EQ(Changed(), PixelSet{}) << e.first << "," << e.second;
    EXPECT_EQ(RandSeed, after);
  }
}

TEST_F(StarsTest, ManyFramesNeverWriteOutsideTheBuffer) {
  for (int frame = 0; frame < 600; ++frame) StarsFrame(31);
  EXPECT_TRUE(TailUntouched());
  EXPECT_GT(Changed().size(), 1000u);
}

}  // namespace
