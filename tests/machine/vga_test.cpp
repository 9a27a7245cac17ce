// The VGA's retrace on the virtual clock, the DAC ports and the pictures
// handed to the host.
#include "machine/devices/vga.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.h"
#include "machine/runtime.h"
#include "machine/sink.h"

namespace {

using machine::VTime;

// Logs a frame without pixels as 0, so both vectors keep one entry per frame, index for index.
struct FrameLog : machine::Sink {
  std::vector<VTime> times;
  std::vector<uint8_t> first_pixel;
  void OnFrame(const machine::Frame& f) override {
    times.push_back(f.time);
    first_pixel.push_back(f.pixels ? f.pixels[0] : 0);
  }
};

// Waits out a retrace already in progress, then waits for bit 3 to rise, so it returns at a start
// and never midway. Nothing but the port reads moves the clock here.
void WaitForRetrace() {
  while (PortIn(0x3DA) & 0x08) {
  }
  while (!(PortIn(0x3DA) & 0x08)) {
  }
}

class VgaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Attached before the reset so that no frame can miss the log.
    machine::SetSink(&log);
    machine::MachineReset(machine::MachineConfig{});
  }
  // The log dies with the fixture, so the sink must let go of it first.
  void TearDown() override { machine::SetSink(nullptr); }
  FrameLog log;
};

TEST_F(VgaTest, RetraceWaitReturnsAtEachRetraceStart) {
  WaitForRetrace();
  VTime first = machine::Now();
  EXPECT_GE(first, machine::VgaRetraceStart(0));
  EXPECT_LT(first - machine::VgaRetraceStart(0), 2 * machine::kPsPerUs);
  // Called again during the retrace: returns at the next one, not at once.
  WaitForRetrace();
  EXPECT_GE(machine::Now(), machine::VgaRetraceStart(1));
  EXPECT_LT(machine::Now() - machine::VgaRetraceStart(1), 2 * machine::kPsPerUs);
}

TEST_F(VgaTest, DisplayRunsAt70Hz) {
  machine::SpendTime(machine::kPsPerSecond);
  EXPECT_EQ(log.times.size(), 70u);
  double period = double(machine::VgaRetraceStart(700) - machine::VgaRetraceStart(0)) / 700.0;
  EXPECT_NEAR(1e12 / period, 70.086, 0.001);
  // The exact rate the hosts record at: Num retraces in Den seconds.
  EXPECT_EQ(machine::VgaRetraceStart(machine::kVgaRetraceRateNum) - machine::VgaRetraceStart(0),
            machine::VTime{machine::kVgaRetraceRateDen} * machine::kPsPerSecond);
}

TEST_F(VgaTest, DacIndexRegistersAutoIncrement) {
  PortOut(0x3C8, 10);
  // Three writes fill an entry: 1, 2, 3 go to entry 10, 4, 5, 6 to entry 11, and FFh to the first
  // component of entry 12, byte 36 of the palette.
  for (int v : {1, 2, 3, 4, 5, 6, 0xFF}) PortOut(0x3C9, uint8_t(v));
  PortOut(0x3C7, 10);
  std::vector<uint8_t> back;
  for (int i = 0; i < 6; ++i) back.push_back(PortIn(0x3C9));
  EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(machine::VgaPalette()[12 * 3], 0x3F);  // upper bits ignored
}

TEST_F(VgaTest, Mode13hPictureReachesTheHost) {
  Registers r;
  r.ax = 0x0013;
  Intr(0x10, r);
  machine::PokeB(0xA000, 0, 42);
  // Longer than one frame of about 14.3 ms, so a picture is delivered after the poke.
  machine::SpendTime(20 * machine::kPsPerMs);
  ASSERT_FALSE(log.first_pixel.empty());
  EXPECT_EQ(log.first_pixel.back(), 42);
}

TEST_F(VgaTest, FontPointerAfterModeSetPointsAtTheRomFont) {
  Registers r;
  r.ax = 0x0013;
  Intr(0x10, r);
  r = Registers{};
  r.ax = 0x1130;
  r.bx = 0x0100;
  Intr(0x10, r);
  FarPtr p{r.bp, r.es};
  EXPECT_EQ(p.seg, 0xC000);
  // The space is blank, and 'A' has ink.
  int ink_space = 0, ink_a = 0;
  for (int k = 0; k < 8; ++k) {
    // Eight bytes a glyph: the space (32) starts at offset 256, 'A' (65) at 520.
    ink_space += machine::PeekB(p.seg, uint16_t(p.off + 8 * ' ' + k));
    ink_a += machine::PeekB(p.seg, uint16_t(p.off + 8 * 'A' + k));
  }
  EXPECT_EQ(ink_space, 0);
  EXPECT_GT(ink_a, 0);
}

}  // namespace
