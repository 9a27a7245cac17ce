// The PC hardware helpers: the exact port bytes of the timer, mask and DMA
// sequences, and vectors through DOS.
#include "sound/pc_hw.h"

#include <gtest/gtest.h>

#include "machine/cpu.h"
#include "machine/devices/pic.h"
#include "machine/devices/pit.h"
#include "machine/machine.h"
#include "support/sound_test_util.h"

namespace {

// Checks the hardware helpers from both ends: the port log between PortLogStart and PortLogStop
// shows the exact bytes and their order, while PitReload, PicImr and GetIvtEntry show the state
// the machine ends up in. Loading the program before each test gives the mask, timer and vector
// tests a fresh machine, so no test relies on what another one left behind.
class PcHwTest : public ::testing::Test {
 protected:
  void SetUp() override { machine::ProgramLoad(machine::MachineConfig{}); }
};

TEST_F(PcHwTest, SetTimerRateProgramsTheDivisorAndReturnsTheRateMade) {
  struct Case {
    uint16_t requested, divisor, produced;
  };
  // Both divisions truncate: 1193182 / 19000 gives 62, and 1193182 / 62 gives 19244, so the rate
  // made can lie above the one requested.
  for (const Case& c : {Case{18000, 66, 18078}, Case{19000, 62, 19244}, Case{24000, 49, 24350},
                        Case{50, 23863, 50}}) {
    SCOPED_TRACE(c.requested);
    // SetTimerRate overwrites its argument with the rate made, so it needs a variable of its own.
    uint16_t rate = c.requested;
    machine::PortLogStart();
    SetTimerRate(rate);
    machine::PortLogStop();
    EXPECT_EQ(rate, c.produced);
    EXPECT_EQ(TimerDivisor, c.divisor);
    EXPECT_EQ(LoggedWrites(), (std::vector<PortWrite>{{0x43, 0x36},
                                                      {0x40, uint16_t(c.divisor & 0xFF)},
                                                      {0x40, uint16_t(c.divisor >> 8)}}));
    EXPECT_EQ(machine::PitReload(0), c.divisor);
  }
}

// A divisor of 0 counts as 65536 in the timer chip. TimerDivisor still holds the 23863 of the 50
// Hz call afterwards, so it does not tell what the chip is running at.
TEST_F(PcHwTest, SetTimerDivisorZeroReturnsToTheBiosRateAndKeepsTimerDivisor) {
  uint16_t rate = 50;
  SetTimerRate(rate);
  machine::PortLogStart();
  SetTimerDivisor(0);
  machine::PortLogStop();
  EXPECT_EQ(LoggedWrites(), (std::vector<PortWrite>{{0x43, 0x36}, {0x40, 0}, {0x40, 0}}));
  EXPECT_EQ(machine::PitReload(0), 65536u);
  EXPECT_EQ(TimerDivisor, 23863);
  EXPECT_TRUE(machine::InterruptsEnabled());
}

TEST_F(PcHwTest, IrqEnableAndDisableOnTheSlaveTouchTheCascadeOnlyWhenEnabling) {
  // As the BIOS left them: master B8h, slave BDh.
  machine::PortLogStart();
  // IRQ 10 is bit 2 of the slave's mask: BDh becomes B9h. The master is written even though its
  // bit 2 is already clear in B8h.
  IrqEnable(10);
  machine::PortLogStop();
  EXPECT_EQ(LoggedAccesses(),
            (std::vector<PortAccess>{
                {0xA1, 0xBD, false}, {0xA1, 0xB9, true}, {0x21, 0xB8, false}, {0x21, 0xB8, true}}));
  // Mask line 2 first to see IrqEnable (10) clear it.
  IrqDisable(2);
  IrqDisable(10);
  ASSERT_EQ(machine::PicImr(0), 0xBC);
  IrqEnable(10);
  EXPECT_EQ(machine::PicImr(0), 0xB8);
  EXPECT_EQ(machine::PicImr(1), 0xB9);

  machine::PortLogStart();
  IrqDisable(10);
  machine::PortLogStop();
  EXPECT_EQ(LoggedAccesses(), (std::vector<PortAccess>{{0xA1, 0xB9, false}, {0xA1, 0xBD, true}}));
  EXPECT_EQ(machine::PicImr(0), 0xB8);

  IrqEnable(5);
  EXPECT_EQ(machine::PicImr(0), 0x98);
  IrqDisable(5);
  EXPECT_EQ(machine::PicImr(0), 0xB8);
}

TEST_F(PcHwTest, DmaProgramWritesTheControllerSequence) {
  struct Case {
    const char* name;
    uint8_t channel;
    // Offset first, then segment: {0x0010, 0x1234} is linear 12350h, which gives page 01h and
    // address bytes 50h, 23h.
    FarPtr buffer;
    // In bytes on either controller, while the chip takes transfers less one: 100 bytes on channel
    // 1 and 200 bytes (100 words) on channel 5 both give 63h. Length 0 wraps to FFFFh, the full
    // 65536 transfers.
    uint16_t length;
    bool auto_init, to_device;
    std::vector<PortWrite> writes;
  };
  // The channel stays masked from the first write to the last, and the write to 0Ch or D8h resets
  // the byte flip-flop so that the low bytes land first. Channels 5 and 7 take word addresses:
  // 23450h is page 02h and 3450h / 2 = 1A28h.
  const Case cases[] = {
      {"channel 1",
       1,
       {0x0010, 0x1234},
       100,
       true,
       true,
       {{0x0A, 0x05},
        {0x0C, 0},
        {0x0B, 0x59},
        {0x83, 0x01},
        {0x02, 0x50},
        {0x02, 0x23},
        {0x03, 0x63},
        {0x03, 0x00},
        {0x0A, 0x01}}},
      {"channel 5 at 23450h",
       5,
       {0x0000, 0x2345},
       200,
       true,
       true,
       {{0xD4, 0x05},
        {0xD8, 0},
        {0xD6, 0x59},
        {0x8B, 0x02},
        {0xC4, 0x28},
        {0xC4, 0x1A},
        {0xC6, 0x63},
        {0xC6, 0x00},
        {0xD4, 0x01}}},
      {"channel 3, length 0, single cycle from the device",
       3,
       {0xFFFF, 0x9000},
       0,
       false,
       false,
       {{0x0A, 0x07},
        {0x0C, 0},
        {0x0B, 0x47},
        {0x82, 0x09},
        {0x06, 0xFF},
        {0x06, 0xFF},
        {0x07, 0xFF},
        {0x07, 0xFF},
        {0x0A, 0x03}}},
      {"channel 7, length 0",
       7,
       {0x0000, 0x4000},
       0,
       true,
       true,
       {{0xD4, 0x07},
        {0xD8, 0},
        {0xD6, 0x5B},
        {0x8A, 0x04},
        {0xCC, 0x00},
        {0xCC, 0x00},
        {0xCE, 0xFF},
        {0xCE, 0xFF},
        {0xD4, 0x03}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine::PortLogStart();
    DmaProgram(c.channel, c.buffer, c.length, c.auto_init, c.to_device);
    machine::PortLogStop();
    EXPECT_EQ(LoggedWrites(), c.writes);
    EXPECT_TRUE(machine::InterruptsEnabled());
  }
}

TEST_F(PcHwTest, DmaMaskStopsOneChannelOnEitherController) {
  machine::PortLogStart();
  DmaMask(1);
  DmaMask(6);
  machine::PortLogStop();
  EXPECT_EQ(LoggedWrites(), (std::vector<PortWrite>{{0x0A, 0x05}, {0xD4, 0x06}}));
}

// Never called here; only its address serves, as a vector to install.
void Dummy() {}

// A buffer of 400h bytes in an allocation of twice that stays inside one
// 64 KB page: it moves up by its own size when from the allocation's start
// it would reach the next page.
TEST(DmaPageBufferTest, KeepsTheBufferInsideOnePage) {
  struct Case {
    uint16_t seg;  // of the allocation, at offset 10h
    bool moved;
  };
  const Case cases[] = {
      {0x1000, false},  // 10010h: well inside the page
      {0x1FB0, false},  // up to 1FF10h
      {0x1FBF, true},   // up to 20000h, the next page's first byte
      {0x1FF0, true},   // across 20000h
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.seg << ":10");
    const FarPtr allocation{0x10, c.seg};
    const FarPtr b = DmaPageBuffer(allocation, 0x400);
    EXPECT_EQ(b.seg, c.seg);
    EXPECT_EQ(b.off, c.moved ? 0x410 : 0x10);
    // The first and last byte must share their upper address bits, since the DMA address counter
    // does not carry into the page register.
    EXPECT_EQ(b.linear() >> 16, (b.linear() + 0x3FF) >> 16);
  }
}

TEST_F(PcHwTest, VectorsGoThroughDos) {
  FarPtr bios;
  GetVector(0x08, bios);
  EXPECT_EQ(bios, machine::GetIvtEntry(0x08));
  const FarPtr mine = machine::RegisterFarProc(Dummy);
  SetVector(0x08, mine);
  EXPECT_EQ(machine::GetIvtEntry(0x08), mine);
  FarPtr back;
  GetVector(0x08, back);
  EXPECT_EQ(back, mine);
}

}  // namespace
