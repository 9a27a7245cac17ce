// The window's parts that need no display: where its moving keys go on a
// timeline, and the remembered settings read back, with nonsense refused.
#include <gtest/gtest.h>

#include <optional>

#include "media/window_memory.h"
#include "media/window_moves.h"

namespace {

using host::Control;

// Steps at retraces 0, 140 and 280 of a show of 420.
host::Timeline Fixture() {
  host::Timeline t;
  t.steps = {{1, "first", 0}, {2, "second", 140}, {3, "third", 280}};
  t.end_retrace = 420;
  return t;
}

TEST(WindowMoves, EachKeyGoesWhereAPlayerWould) {
  const host::Timeline t = Fixture();
  struct Case {
    Control control;
    uint64_t at;
    std::optional<uint64_t> to;
  };
  const Case cases[] = {
      {Control::kOn, 0, 350},    // 5 s: 350.4 retraces, the nearest
      {Control::kOn, 100, 419},  // not past the last retrace
      {Control::kOn, 419, std::nullopt},
      {Control::kBack, 400, 50},
      {Control::kBack, 300, 0},  // not before the start
      {Control::kBack, 0, std::nullopt},
      {Control::kStepOn, 0, 140},
      {Control::kStepOn, 140, 280},
      {Control::kStepOn, 300, std::nullopt},
      {Control::kStepBack, 250, 140},  // the step's own start
      {Control::kStepBack, 209, 0},    // within a second of it: the step before's
      {Control::kStepBack, 210, 140},
      {Control::kStepBack, 10, 0},
      {Control::kStart, 300, 0},
      {Control::kFrameBack, 141, 140},
      {Control::kFrameBack, 0, std::nullopt},
      {Control::kPause, 100, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::MoveTarget(c.control, c.at, t), c.to)
        << "control " << int(c.control) << " from " << c.at;
}

TEST(WindowMemory, ReadsWhatItWroteAndLeavesTheDefaultsForNonsense) {
  host::WindowMemory m;
  m.volume = 70;
  m.muted = true;
  m.width = 800;
  m.height = 600;
  host::WindowMemory back = host::ParseWindowMemory(host::FormatWindowMemory(m));
  EXPECT_EQ(back.volume, 70);
  EXPECT_TRUE(back.muted);
  EXPECT_EQ(back.width, 800);
  EXPECT_EQ(back.height, 600);
  // Out of range, not a number, half a size, an unknown name: the defaults.
  back = host::ParseWindowMemory("volume=170\nmuted=yes\nwidth=800\nheight=10\nzoom=3\nx\n");
  EXPECT_EQ(back.volume, 100);
  EXPECT_FALSE(back.muted);
  EXPECT_EQ(back.width, 0);
  EXPECT_EQ(back.height, 0);
}

}  // namespace
