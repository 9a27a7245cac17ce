// The last four scenes: the rebirth's blur rows, the ring and bar bounces,
// the party scene's first frame, and every scene keeping to its buffer.
#include "demo/scenes2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "demo/demo_runtime.h"
#include "demo/scenes.h"
#include "demo_fixture.h"
#include "gfx/blur.h"
#include "gfx/glyph.h"
#include "gfx/image_bank.h"
#include "gfx/object3d.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "machine/devices/vga.h"
#include "machine/memory.h"

namespace demo_test {
namespace {

using Scenes2Test = ShowTest;

TEST_F(Scenes2Test, RebirthBlursByTheRow) {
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

TEST_F(Scenes2Test, RingsBounceAtTheirLimits) {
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
    EXPECT_EQ(std::tie(o.x, o.y, o.r, o.dr, o.dx, o.dy, o.colour),
              std::tie(c.to.x, c.to.y, c.to.r, c.to.dr, c.to.dx, c.to.dy, c.to.colour))
        << "from x " << c.from.x << " y " << c.from.y << " r " << c.from.r;
  }
}

TEST_F(Scenes2Test, BarsBounceAtTheTopAndBottom) {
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

TEST_F(Scenes2Test, PartyFirstFrameUsesFactors750And615) {
  ClearBuffer(reference, 0);
  DrawObject(0, 0, 0, 1, 1, 1, 0, 0, 0, -80, 0, 156, 256, 256, 0, reference, 255);
  DrawObject(0, 0, 0, 1, 1, 1, 0, 0, 0, 80, 0, 156, 256, 256, 0, reference, 255);
  DrawObject(0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 456, 750, 615, std::sin(0.05), reference, 255);
  DrawImage(reference, ImageBank, kImageFace, 55, 7, 127);
  Blur(reference);
  GlyphText(reference, 5, 50, 127, Counted("Q U O R V E X  C O R E"));
  GlyphText(reference, 5, 58, 127, Counted("28 HOUR PASCAL TURBO PARTY CODING"));
  GlyphText(reference, 5, 66, 127, Counted("DONT TRY THIS AT HOME"));

  ClearBuffer(BackBuffer, 0);
  ASSERT_EQ(RunWithScript({35, 0}, {{38, 48}}, [] { PartyScene(); }), 1);
  EXPECT_TRUE(BufferBytes(BackBuffer) == BufferBytes(reference));
  const uint8_t* sand = machine::VgaPalette();
  EXPECT_EQ(std::tie(sand[0], sand[1], sand[2]), std::make_tuple(63, 58, 38));
}

TEST_F(Scenes2Test, EveryFrameStaysInsideBackBuffer) {
  struct Case {
    const char* name;
    void (*scene)();
    uint8_t order, end;
  };
  const Case cases[] = {
      {"Rip", [] { RipScene(1); }, 2, 10},         {"Believe", [] { BelieveScene(2); }, 16, 17},
      {"Emblem", [] { EmblemScene(); }, 17, 19},   {"Discharge", [] { DischargeScene(); }, 19, 23},
      {"Rebirth", [] { RebirthScene(); }, 23, 27}, {"Alien", [] { AlienScene(); }, 27, 31},
      {"Credits", [] { CreditsScene(); }, 31, 35}, {"Party", [] { PartyScene(); }, 35, 39},
  };
  // The bytes on both sides of BackBuffer; RipScene's noise frames are kept
  // out (rows below 51), so SecondBuffer stays as filled.
  const uint16_t below = uint16_t(BackBuffer - 0x100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearBuffer(SecondBuffer, 0xA5);
    std::vector<uint8_t> before(machine::MemPtr(below, 0), machine::MemPtr(below, 0) + 0x1000);
    std::vector<SongPosition> script(300, {c.order, 20});
    script.back() = {c.end, 48};
    ASSERT_EQ(RunWithScript({c.order, 20}, script, c.scene), 300);
    const auto second = BufferBytes(SecondBuffer);
    EXPECT_TRUE(std::all_of(second.begin(), second.end(), [](uint8_t v) { return v == 0xA5; }));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), machine::MemPtr(below, 0)));
  }
}

}  // namespace
}  // namespace demo_test
