// The emblem scene: the flash on frame 192, then the emblem warming in.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "demo/scenes.h"
#include "demo_fixture.h"
#include "gfx/frame_buffers.h"
#include "gfx/video.h"
#include "machine/memory.h"
#include "machine/runtime.h"

namespace demo_test {
namespace {

using EmblemSceneTest = ShowTest;

TEST_F(EmblemSceneTest, EmblemFlashesOnFrame192ThenWarmsIn) {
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
  EXPECT_EQ(DacEntry(10), (std::array<uint8_t, 3>{5, 0, 10}));
  EXPECT_EQ(DacEntry(74), (std::array<uint8_t, 3>{36, 5, 53}));
  EXPECT_EQ(DacEntry(138), (std::array<uint8_t, 3>{63, 36, 0}));
  EXPECT_EQ(DacEntry(200), (std::array<uint8_t, 3>{1, 2, 3}));

  // A machine that renders only 191 frames before position 19 never flashes.
  flashes.clear();
  script.resize(191);
  script.back() = {19, 0};
  ASSERT_EQ(RunWithScript({17, 0}, script, [] { EmblemScene(); }), 191);
  EXPECT_TRUE(flashes.empty());
}

}  // namespace
}  // namespace demo_test
