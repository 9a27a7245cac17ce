// Frame buffers, the retrace wait and the palette.
#include "gfx/video.h"

#include <vector>

#include "gfx/blur.h"
#include "gfx_test.h"
#include "machine/clock.h"
#include "machine/devices/vga.h"
#include "machine/ports.h"

namespace {

using machine::kPsPerMs;
using machine::kPsPerUs;
using machine::VTime;

// Tests the palette, fades, retrace wait and buffer copies through their visible effects: DAC
// entries read back, logged port writes, memory contents and the machine's virtual clock. Rgb
// gathers one DAC entry so that a whole colour can be compared at once, and Dac reads it from the
// device. Palette and clock are shared machine state, so tests set the entries they depend on and
// measure time relative to a reading of their own.
struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb Dac(uint8_t i) {
  Rgb c;
  GetDacEntry(i, c.r, c.g, c.b);
  return c;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails. The int casts matter
// because a uint8_t would be streamed as a character.
void PrintTo(const Rgb& c, std::ostream* os) {
  *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

class VideoTest : public GfxTest {};

struct RampCase {
  Rgb from, to;
  uint8_t first, last;
  std::vector<std::pair<int, Rgb>> expect;
};

// The expected values fit a step of (to - from + 1) * 256 / (last - first + 1), truncated toward
// zero, with the sum divided by 256. From 60 to 10 over 63..127 the step is -49 * 256 / 65 = -192,
// so entry 127 is 60 - 48 = 12. A falling ramp therefore stops short of its target.
TEST_F(VideoTest, SetRampFollowsItsFixedPointSteps) {
  const RampCase cases[] = {
      {{0, 0, 0},
       {63, 63, 63},
       0,
       255,
       {{0, {0, 0, 0}}, {3, {0, 0, 0}}, {4, {1, 1, 1}}, {255, {63, 63, 63}}}},
      {{63, 63, 63},
       {0, 0, 0},
       0,
       255,
       {{0, {63, 63, 63}}, {1, {62, 62, 62}}, {100, {38, 38, 38}}, {255, {1, 1, 1}}}},
      {{0, 0, 0}, {30, 30, 60}, 32, 63, {{32, {0, 0, 0}}, {63, {30, 30, 59}}}},
      {{30, 30, 60}, {10, 0, 10}, 63, 127, {{63, {30, 30, 60}}, {127, {11, 1, 12}}}},
      {{0, 0, 0}, {63, 63, 63}, 0, 63, {{0, {0, 0, 0}}, {31, {31, 31, 31}}, {63, {63, 63, 63}}}},
      {{5, 6, 7}, {40, 50, 60}, 9, 9, {{8, {0, 0, 0}}, {9, {5, 6, 7}}, {10, {0, 0, 0}}}},
  };
  for (const RampCase& c : cases) {
    // Clearing the palette exposes writes outside the range: the ramp 9..9 must leave entries 8
    // and 10 black.
    for (int i = 0; i < 256; ++i) SetDacEntry(uint8_t(i), 0, 0, 0);
    SetRamp(c.from.r, c.from.g, c.from.b, c.to.r, c.to.g, c.to.b, c.first, c.last);
    for (const auto& [index, rgb] : c.expect)
      EXPECT_EQ(Dac(uint8_t(index)), rgb)
          << "ramp " << int(c.first) << ".." << int(c.last) << ", entry " << index;
  }
}

TEST_F(VideoTest, SetRampWritesTheIndexForEveryEntryAndNothingWhenReversed) {
  machine::PortLogStart();
  SetRamp(0, 0, 0, 63, 63, 63, 10, 13);
  machine::PortLogStop();
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  for (uint64_t i = 0; i < machine::PortLogSize(); ++i) {
    const machine::PortLogEntry& a = machine::PortLogData()[i];
    if (a.write) writes.push_back({a.port, uint8_t(a.value)});
  }
  // Four entries, each with one index write to 0x3C8 and three component writes to 0x3C9.
  ASSERT_EQ(writes.size(), 16u);
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(writes[4 * e], std::make_pair(uint16_t(0x3C8), uint8_t(10 + e)));
    for (int k = 1; k < 4; ++k) EXPECT_EQ(writes[4 * e + k].first, 0x3C9);
  }

  // Set before logging starts, so that its own port writes do not count against the empty log
  // expected below.
  SetDacEntry(20, 1, 2, 3);
  machine::PortLogStart();
  SetRamp(63, 63, 63, 63, 63, 63, 21, 20);
  machine::PortLogStop();
  EXPECT_EQ(machine::PortLogSize(), 0u);
  EXPECT_EQ(Dac(20), (Rgb{1, 2, 3}));
}

TEST_F(VideoTest, FadeOutLowersEveryComponentToZero) {
  for (int i = 0; i < 256; ++i) SetDacEntry(uint8_t(i), 63, 63, 63);
  // Unequal components reach zero at different steps; 0 and 1 must stay at zero while the others
  // go on falling, without wrapping.
  SetDacEntry(7, 0, 40, 1);
  for (int i = 0; i < 64000; ++i) Mem()[i] = uint8_t(i);
  FadeOut(0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(Dac(uint8_t(i)), (Rgb{0, 0, 0})) << "entry " << i;
  // Without the blur nothing is drawn.
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(Mem()[i], uint8_t(i));
}

TEST_F(VideoTest, FadeOutWithBlurBlursAndPresentsEachStep) {
  for (int i = 0; i < 64000; ++i) Mem()[i] = uint8_t(i * 13);
  const uint16_t copy = GetMem(64000).seg;
  std::memcpy(machine::MemPtr(copy), Mem(), 64000);
  // The fade takes 64 steps with one blur each, so 64 blurs of the copy must give the same bytes.
  for (int step = 0; step < 64; ++step) Blur(copy);
  FadeOut(1);
  EXPECT_EQ(std::memcmp(machine::MemPtr(copy), Mem(), 64000), 0);
  // Equality with the finished buffer shows that the last present follows the last blur.
  EXPECT_EQ(std::memcmp(machine::MemPtr(kVideoSegment), Mem(), 64000), 0);
  EXPECT_TRUE(TailUntouched());
}

TEST_F(VideoTest, WaitRetraceReturnsAtTheStartOfTheNextRetrace) {
  // From the picture period it returns at the coming retrace; from inside a
  // retrace (its first instant included) it leaves that one and returns at
  // the next.
  struct {
    int64_t offset_us;  // from the start of retrace k
    int frames_on;      // the retrace it returns at: k + frames_on
  } const cases[] = {{-3000, 0}, {-10, 0}, {0, 1}, {20, 1}, {70, 1}};
  for (const auto& c : cases) {
    // Aiming two retraces ahead keeps even the point 3000 us before the retrace in the future,
    // since the clock can only be moved forward by SpendTime.
    const uint64_t k = machine::VgaRetraceCount() + 2;
    const VTime at = VTime(int64_t(machine::VgaRetraceStart(k)) + c.offset_us * int64_t(kPsPerUs));
    machine::SpendTime(at - machine::Now());
    WaitRetrace();
    const VTime expected = machine::VgaRetraceStart(k + uint64_t(c.frames_on));
    EXPECT_GE(machine::Now(), expected) << c.offset_us << " us";
    EXPECT_LT(machine::Now(), expected + 5 * kPsPerUs) << c.offset_us << " us";
  }
}

TEST_F(VideoTest, PresentToVideoMemoryCostsItsBusTime) {
  for (int i = 0; i < 64000; ++i) Mem()[i] = uint8_t(i * 7);
  machine::CpuSync();
  const VTime before = machine::Now();
  PresentBuffer(buffer_, kVideoSegment);
  machine::CpuSync();
  // The clock counts picoseconds, hence nanoseconds times 1000; the 64000 bytes go over as 32000
  // words.
  const VTime per_word = VTime(machine::CurrentCpuModel().video_word_ns) * 1000;
  EXPECT_EQ(machine::Now() - before, 32000 * per_word);
  EXPECT_EQ(std::memcmp(machine::MemPtr(kVideoSegment), Mem(), 64000), 0);
}

TEST_F(VideoTest, FlashWhiteShowsAWhiteFrameAndPauses) {
  const VTime before = machine::Now();
  FlashWhite();
  EXPECT_EQ(Dac(15), (Rgb{63, 63, 63}));
  // Changed(15) lists pixels that differ from 15, so an empty set means the buffer is filled too,
  // not just the screen.
  EXPECT_EQ(Changed(15), PixelSet{});
  const uint8_t* screen = machine::MemPtr(kVideoSegment);
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(screen[i], 15);
  EXPECT_GE(machine::Now() - before, 50 * kPsPerMs);
}

TEST_F(VideoTest, ClearBufferFillsExactlyTheBuffer) {
  ClearBuffer(buffer_, 0x3C);
  EXPECT_EQ(Changed(0x3C), PixelSet{});
  EXPECT_TRUE(TailUntouched());
}

}  // namespace
