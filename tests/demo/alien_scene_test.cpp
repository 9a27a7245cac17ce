// The alien scene: the rings' bounces.
#include <gtest/gtest.h>

#include <tuple>

#include "demo/scenes.h"
#include "demo_fixture.h"

namespace demo_test {
namespace {

using AlienSceneTest = ShowTest;

// The expected limits are 21 to 298 for x, 21 to 179 for y and 2 to 20 for r; x and y stop at the
// same place for radius 11 as for 20. From x 297 with dx 2, 299 is cut to 298 and dx becomes -2.
TEST_F(AlienSceneTest, RingsBounceAtTheirLimits) {
  struct Case {
    CircleObject from, to;
  };
  // Fields: x, y, r, dr, dx, dy, colour.
  const Case cases[] = {
      {{100, 100, 20, 2, 1, 1, 5}, {101, 101, 20, -2, 1, 1, 5}},
      {{100, 100, 3, -2, 1, 1, 5}, {101, 101, 2, 2, 1, 1, 5}},
      {{297, 100, 10, 1, 2, 1, 5}, {298, 101, 11, 1, -2, 1, 5}},
      {{22, 100, 10, 1, -2, 1, 5}, {21, 101, 11, 1, 2, 1, 5}},
      {{100, 178, 10, 1, 1, 2, 5}, {101, 179, 11, 1, 1, -2, 5}},
      {{100, 22, 10, 1, 1, -2, 5}, {101, 21, 11, 1, 1, 2, 5}},
      {{298, 179, 20, 1, 2, 2, 5}, {298, 179, 20, -1, -2, -2, 5}},
  };
  for (const Case& c : cases) {
    CircleObject o = c.from;
    MoveCircle(o);
    // All seven fields are compared, so a bounce that disturbs another axis or the colour fails
    // too.
    EXPECT_EQ(std::tie(o.x, o.y, o.r, o.dr, o.dx, o.dy, o.colour),
              std::tie(c.to.x, c.to.y, c.to.r, c.to.dr, c.to.dx, c.to.dy, c.to.colour))
        << "from x " << c.from.x << " y " << c.from.y << " r " << c.from.r;
  }
}

}  // namespace
}  // namespace demo_test
