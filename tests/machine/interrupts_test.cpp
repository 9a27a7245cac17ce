// Interrupt delivery through the 8259 pair, the interrupt flag, nesting and
// the BIOS routines behind the lines.
#include <gtest/gtest.h>

#include <vector>

#include "machine/clock.h"
#include "machine/cpu.h"
#include "machine/devices/pic.h"
#include "machine/machine.h"
#include "machine/runtime.h"

namespace {

using machine::kPsPerUs;

// Globals, because the interrupt routines are plain functions without a context argument; SetUp
// clears all three.
std::vector<int> gLog;
int gDepth = 0;
int gMaxDepth = 0;

void Irq5Routine() {
  gLog.push_back(5);
  PortOut(0x20, 0x20);
}

void Irq10Routine() {
  gLog.push_back(10);
  PortOut(0xA0, 0x20);
  PortOut(0x20, 0x20);
}

// Ends the interrupt in the master alone. For IRQ 9 the BIOS routine on the slave's vector has
// already ended it there before passing the call on to vector 0Ah.
void Irq2Routine() {
  gLog.push_back(2);
  PortOut(0x20, 0x20);
}

// Enables interrupts and works long enough for the next request to come.
void NestingRoutine() {
  ++gDepth;
  gMaxDepth = std::max(gMaxDepth, gDepth);
  gLog.push_back(gDepth);
  PortOut(0x20, 0x20);
  EnableInterrupts();
  // The outer entry alone spends time, so the nested one returns at once and the depth stops at 2.
  if (gDepth == 1) machine::SpendTime(50 * kPsPerUs);
  --gDepth;
}

// The line number itself travels in the pointer, which is never dereferenced.
void Raise(void* line) {
  machine::PicRequest(int(reinterpret_cast<intptr_t>(line)));
}

class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::MachineReset(machine::MachineConfig{});
    gLog.clear();
    gDepth = gMaxDepth = 0;
  }
  static void Install(uint8_t vector, machine::FarProc fn) {
    machine::SetIvtEntry(vector, FarAddress(fn));
  }
};

TEST_F(InterruptTest, MaskedLineWaitsUntilUnmasked) {
  Install(0x0D, Irq5Routine);
  machine::PicRequest(5);  // line 5 is masked at boot
  machine::SpendTime(10 * kPsPerUs);
  EXPECT_TRUE(gLog.empty());
  PortOut(0x21, uint8_t(PortIn(0x21) & ~0x20));
  EXPECT_EQ(gLog, (std::vector<int>{5}));
}

TEST_F(InterruptTest, InterruptFlagHoldsRequestsBack) {
  Install(0x0D, Irq5Routine);
  PortOut(0x21, uint8_t(PortIn(0x21) & ~0x20));
  DisableInterrupts();
  machine::PicRequest(5);
  machine::SpendTime(10 * kPsPerUs);
  EXPECT_TRUE(gLog.empty());
  EnableInterrupts();
  EXPECT_EQ(gLog, (std::vector<int>{5}));
}

// A line of the slave arrives on its vector, and the routine's end of
// interrupt leaves neither controller in service.
TEST_F(InterruptTest, SlaveLinesArriveOnTheirVectors) {
  struct Case {
    const char* what;
    int line;
    uint8_t vector;
    machine::FarProc routine;
    uint8_t unmask;  // bits of the slave's mask to clear (IRQ 9 is open at boot)
    int logged;
  };
  const Case cases[] = {
      {"IRQ 10 on vector 72h", 10, 0x72, Irq10Routine, 0x04, 10},
      {"IRQ 9, a card jumpered to IRQ 2 on an AT, on vector 0Ah", 9, 0x0A, Irq2Routine, 0x00, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture runs SetUp once per test; calling it again gives each case a fresh machine and
    // an empty log.
    SetUp();
    Install(c.vector, c.routine);
    if (c.unmask) PortOut(0xA1, uint8_t(PortIn(0xA1) & ~c.unmask));
    machine::PicRequest(c.line);
    machine::SpendTime(kPsPerUs);
    EXPECT_EQ(gLog, (std::vector<int>{c.logged}));
    EXPECT_EQ(machine::PicIsr(0), 0);
    EXPECT_EQ(machine::PicIsr(1), 0);
  }
}

TEST_F(InterruptTest, RoutineThatEnablesInterruptsIsEnteredAgain) {
  Install(0x0D, NestingRoutine);
  PortOut(0x21, uint8_t(PortIn(0x21) & ~0x20));
  machine::VTime t0 = machine::Now();
  machine::ScheduleAt(t0 + 10 * kPsPerUs, Raise, reinterpret_cast<void*>(5));
  // The first entry, at about 10 us, works for 50 us, so this request at 30 us lands inside it.
  machine::ScheduleAt(t0 + 30 * kPsPerUs, Raise, reinterpret_cast<void*>(5));
  machine::SpendTime(100 * kPsPerUs);
  EXPECT_EQ(gMaxDepth, 2);
  EXPECT_EQ(gLog, (std::vector<int>{1, 2}));
}

TEST_F(InterruptTest, WithoutEndOfInterruptTheSameLineIsNotTakenAgain) {
  static int count;
  // A lambda without captures can reach a static, which keeps its value if the test is repeated in
  // one process.
  count = 0;
  Install(0x0D, [] { ++count; });  // never sends an end of interrupt
  PortOut(0x21, uint8_t(PortIn(0x21) & ~0x20));
  machine::PicRequest(5);
  machine::SpendTime(kPsPerUs);
  machine::PicRequest(5);
  machine::SpendTime(kPsPerUs);
  EXPECT_EQ(count, 1);
  // The second request stayed pending, so this end of interrupt delivers it at once.
  PortOut(0x20, 0x20);
  EXPECT_EQ(count, 2);
}

TEST_F(InterruptTest, TimerTicksTheBiosClockAt18Hz) {
  uint32_t before = machine::PeekW(0x40, 0x6C);
  machine::SpendTime(machine::kPsPerSecond);
  uint32_t after = machine::PeekW(0x40, 0x6C);
  // The timer's 1193182 Hz input divided by 65536 gives about 18.2 ticks a second, so 18 whole
  // ones.
  EXPECT_EQ(after - before, 18u);
}

TEST_F(InterruptTest, ReprogrammedTimerGivesItsRate) {
  uint64_t edges = 0;
  static uint64_t ticks;
  ticks = 0;
  Install(0x08, [] {
    ++ticks;
    PortOut(0x20, 0x20);
  });
  DisableInterrupts();
  // Channel 0, low byte then high byte, square wave. 1193182 / 23863 is just above 50 Hz, so the
  // 50th tick still falls within the second.
  PortOut(0x43, 0x36);
  PortOut(0x40, uint8_t(23863 & 0xFF));
  PortOut(0x40, uint8_t(23863 >> 8));
  EnableInterrupts();
  (void)edges;
  machine::SpendTime(machine::kPsPerSecond);
  EXPECT_EQ(ticks, 50u);
}

TEST_F(InterruptTest, JumpToNowhereIsAMachineFault) {
  machine::SetIvtEntry(0x60, FarPtr{0x1234, 0x5678});
  Registers r;
  try {
    Intr(0x60, r);
    // Reached if Intr returns instead of throwing.
    FAIL();
  } catch (const machine::ProgramExit& e) {
    EXPECT_EQ(e.code, machine::kExitMachineFault);
  }
}

}  // namespace
