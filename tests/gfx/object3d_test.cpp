// The 3D renderer's projection of the spiked cube.
#include "gfx/object3d.h"

#include <vector>

#include "gfx_test.h"

namespace {

class ObjectTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    ObjectTablesInit();
  }
  void Project(uint8_t ax, uint8_t ay, uint8_t az, double tip, double pz = 156) {
    DrawObject(ax, ay, az, 1, 1, 1, 0, 0, 0, 0, 0, pz, 256, 256, tip, buffer_, 255);
  }
};

struct ProjectionCase {
  uint8_t ax, ay, az;
  double tip;
  std::vector<std::pair<int, Pixel>> points;
};

TEST_F(ObjectTest, VerticesLandWhereTheProjectionPutsThem) {
  const ProjectionCase cases[] = {
      {0,
       0,
       0,
       0,
       {{0, {97, 37}},
        {1, {223, 37}},
        {2, {223, 163}},
        {3, {97, 163}},
        {4, {118, 58}},
        {5, {202, 58}},
        {6, {202, 142}},
        {7, {118, 142}},
        {8, {118, 58}},
        {14, {178, 118}},
        {16, {67, 77}},
        {20, {253, 77}},
        {24, {137, 7}},
        {28, {137, 193}}}},
      {0, 0, 64, 0, {{0, {223, 37}}, {6, {118, 142}}, {8, {202, 58}}}},
      {64, 0, 0, 0, {{0, {97, 163}}, {6, {202, 58}}, {8, {132, 213}}}},
      {0, 64, 0, 0, {{0, {223, 37}}, {6, {118, 142}}, {8, {273, 72}}}},
      {0, 0, 0, 2, {{0, {97, 37}}, {8, {76, 16}}, {14, {196, 136}}}},
  };
  for (const ProjectionCase& c : cases) {
    Project(c.ax, c.ay, c.az, c.tip);
    for (const auto& [v, p] : c.points) {
      EXPECT_EQ(ScreenPoints[v].x, p.first) << "vertex " << v << ", angles " << int(c.ax) << ","
                                            << int(c.ay) << "," << int(c.az) << ", tip " << c.tip;
      EXPECT_EQ(ScreenPoints[v].y, p.second) << "vertex " << v << ", angles " << int(c.ax) << ","
                                             << int(c.ay) << "," << int(c.az) << ", tip " << c.tip;
    }
  }
}

TEST_F(ObjectTest, VerticesBehindTheViewerDrawNothing) {
  Project(0, 0, 0, 0, -1000);
  EXPECT_EQ(Changed(), PixelSet{});
  EXPECT_TRUE(TailUntouched());
}

}  // namespace
