// The 3D renderer: the spiked cube's model and edges, and their projection.
#include "gfx/object3d.h"

#include <array>
#include <cmath>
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

// The model as its description gives it, written out here on its own: the
// cube's corners, face z = -1 then z = 1, each face's corners in the order
// (-,-), (+,-), (+,+), (-,+); then the tip squares of side 1 at distance 2
// beyond the faces z = -1, z = 1, x = -1, x = 1, y = -1, y = 1.
TEST_F(ObjectTest, TheModelIsACubeWithATipSquareBeyondEachFace) {
  using Four = std::array<double, 4>;
  struct Rows {
    Four x, y, z;
  };
  const Four corner_a = {-1, 1, 1, -1}, corner_b = {-1, -1, 1, 1};
  const Four tip_a = {-0.5, 0.5, 0.5, -0.5}, tip_b = {-0.5, -0.5, 0.5, 0.5};
  const Four side_a = {-0.5, -0.5, 0.5, 0.5}, side_b = {0.5, -0.5, -0.5, 0.5};
  auto all = [](double v) { return Four{v, v, v, v}; };
  const Rows rows[8] = {
      {corner_a, corner_b, all(-1)}, {corner_a, corner_b, all(1)}, {tip_a, tip_b, all(-2)},
      {tip_a, tip_b, all(2)},        {all(-2), side_a, side_b},    {all(2), side_a, side_b},
      {side_a, all(-2), side_b},     {side_a, all(2), side_b},
  };
  for (int v = 0; v < kObjectVertexCount; ++v) {
    const Rows& r = rows[v / 4];
    const size_t k = size_t(v % 4);
    EXPECT_EQ(ObjectVertices[v][0], r.x[k]) << "vertex " << v;
    EXPECT_EQ(ObjectVertices[v][1], r.y[k]) << "vertex " << v;
    EXPECT_EQ(ObjectVertices[v][2], r.z[k]) << "vertex " << v;
  }
}

// The edges in their drawing order and direction, from the model's shape:
// the six tip squares and the cube's two z faces each drawn round their
// four vertices in order, the cube's four edges from z = -1 to z = 1, then
// each tip vertex joined to the cube corner of its face that lies on the
// same side of the other two axes: from the corner for the z faces, from
// the tip towards the corner for the x and y faces.
TEST_F(ObjectTest, TheEdgesRunInTheirOrderAndDirection) {
  std::vector<std::array<int, 2>> edges;
  for (int square : {2, 3, 4, 5, 6, 7, 0, 1})
    for (int i = 0; i < 4; ++i) edges.push_back({4 * square + i, 4 * square + (i + 1) % 4});
  for (int i = 0; i < 4; ++i) edges.push_back({i, i + 4});
  // The cube corner beside tip vertex t, whose face lies across `axis`.
  auto corner_of = [](int t, int axis) {
    for (int c = 0; c < 8; ++c) {
      bool same = true;
      for (int a = 0; a < 3; ++a)
        same = same && (ObjectVertices[c][a] > 0) == (ObjectVertices[t][a] > 0);
      if (same && std::fabs(ObjectVertices[t][axis]) == 2) return c;
    }
    return -1;
  };
  for (int t = 8; t < 16; ++t) edges.push_back({corner_of(t, 2), t});
  for (int t = 16; t < 24; ++t) edges.push_back({t, corner_of(t, 0)});
  for (int t = 24; t < 32; ++t) edges.push_back({t, corner_of(t, 1)});
  ASSERT_EQ(edges.size(), size_t(kObjectEdgeCount));
  for (int e = 0; e < kObjectEdgeCount; ++e) {
    EXPECT_EQ(ObjectEdges[e][0], edges[size_t(e)][0]) << "edge " << e + 1;
    EXPECT_EQ(ObjectEdges[e][1], edges[size_t(e)][1]) << "edge " << e + 1;
  }
}

TEST_F(ObjectTest, VerticesBehindTheViewerDrawNothing) {
  Project(0, 0, 0, 0, -1000);
  EXPECT_EQ(Changed(), PixelSet{});
  EXPECT_TRUE(TailUntouched());
}

}  // namespace
