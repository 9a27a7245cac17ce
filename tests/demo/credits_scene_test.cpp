// The credits scene: the bars' bounces.
#include <gtest/gtest.h>

#include <tuple>

#include "demo/scenes.h"
#include "demo_fixture.h"

namespace demo_test {
namespace {

using CreditsSceneTest = ShowTest;

TEST_F(CreditsSceneTest, BarsBounceAtTheTopAndBottom) {
  struct Case {
    Bar from, to;
  };
  // Fields: y, h, dy, base.
  const Case cases[] = {
      {{197, 1, 3, 9}, {198, 1, -3, 9}},  // rows 198 and 199 at most
      {{1, 1, -2, 9}, {0, 1, 2, 9}},
      {{197, 0, 3, 9}, {199, 0, -3, 9}},  // a bar of no rows may sit on row 199
      {{100, 1, 2, 9}, {102, 1, 2, 9}},
  };
  for (const Case& c : cases) {
    Bar b = c.from;
    MoveBar(b);
    EXPECT_EQ(std::tie(b.y, b.h, b.dy, b.base), std::tie(c.to.y, c.to.h, c.to.dy, c.to.base))
        << "from y " << c.from.y << " h " << c.from.h << " dy " << c.from.dy;
  }
}

}  // namespace
}  // namespace demo_test
