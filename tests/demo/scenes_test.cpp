// Every scene keeps to its buffer: nothing written outside BackBuffer.
#include "demo/scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "demo_fixture.h"
#include "gfx/video.h"
#include "machine/runtime.h"

namespace demo_test {
namespace {

using ScenesTest = ShowTest;

TEST_F(ScenesTest, EveryFrameStaysInsideBackBuffer) {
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
