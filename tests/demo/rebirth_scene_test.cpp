// The rebirth scene: blurred by the row.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "demo/scenes.h"
#include "demo_fixture.h"
#include "gfx/video.h"

namespace demo_test {
namespace {

using RebirthSceneTest = ShowTest;

TEST_F(RebirthSceneTest, RebirthBlursByTheRow) {
  struct Case {
    uint8_t row;
    bool blurred;
  };
  // v = 2 * row, less 63 above 63; the blur runs while 0 < v < 50.
  const Case cases[] = {{0, false}, {1, true},  {24, true},  {25, false}, {31, false},
                        {32, true}, {56, true}, {57, false}, {63, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << int(c.row));
    ClearBuffer(BackBuffer, 0);
    ASSERT_EQ(RunWithScript({23, c.row}, {{27, 0}}, [] { RebirthScene(); }), 1);
    const auto v = BufferBytes(kVideoSegment);
    // Unblurred, the picture holds only the colours drawn: rain 63, words
    // 171 and 191, the foetus 128, and the black of the cleared buffer.
    const std::set<uint8_t> drawn{0, 63, 128, 171, 191};
    const bool only_drawn =
        std::all_of(v.begin(), v.end(), [&](uint8_t x) { return drawn.count(x); });
    EXPECT_EQ(only_drawn, !c.blurred);
    for (int y : {0, 1, 198, 199})
      EXPECT_TRUE(std::all_of(v.begin() + 320 * y, v.begin() + 320 * (y + 1),
                              [](uint8_t x) { return x == 0; }));
  }
}

}  // namespace
}  // namespace demo_test
