// The run-time library on the virtual PC: heap, random numbers, rounding,
// keyboard, console, DOS services and program end.
#include "machine/runtime.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/devices/keyboard.h"
#include "machine/dos.h"
#include "machine/heap.h"
#include "machine/machine.h"
#include "machine/sink.h"

namespace {

struct Console : machine::Sink {
  std::string text;
  void OnConsole(char c) override { text += c; }
};

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::SetSink(&console);
    machine::ProgramLoad(machine::MachineConfig{});
  }
  void TearDown() override { machine::SetSink(nullptr); }
  Console console;
};

TEST_F(RuntimeTest, HeapBlocksStartAtOffsetZeroAndCoalesce) {
  uint32_t free0 = machine::HeapFreeBytes();
  FarPtr a = GetMem(64000);
  FarPtr b = GetMem(64000);
  EXPECT_EQ(a.off, 0);
  EXPECT_EQ(b.seg, a.seg + 4000);
  FreeMem(a, 64000);
  FreeMem(b, 64000);
  EXPECT_EQ(machine::HeapFreeBytes(), free0);
  EXPECT_EQ(machine::HeapLargestFree(), free0);
}

int RunProgram(void (*entry)(), machine::MachineConfig cfg = {}) {
  return machine::MachineRun(cfg, entry);
}

TEST_F(RuntimeTest, HeapExhaustionIsRuntimeError203) {
  machine::MachineConfig cfg;
  cfg.heap_end_seg = machine::kHeapOrgSeg + 5000;  // 80000 bytes of heap
  int code = RunProgram(
      [] {
        GetMem(64000);
        GetMem(64000);
      },
      cfg);
  EXPECT_EQ(code, 203);
  EXPECT_NE(console.text.find("Runtime error 203"), std::string::npos);
}

TEST_F(RuntimeTest, FreeingWithTheWrongSizeIsRuntimeError204) {
  EXPECT_EQ(RunProgram([] { FreeMem(GetMem(100), 200); }), 204);
}

TEST_F(RuntimeTest, NoCoprocessorStopsBeforeTheProgram) {
  static bool ran;
  ran = false;
  machine::MachineConfig cfg;
  cfg.fpu = false;
  EXPECT_EQ(RunProgram([] { ran = true; }, cfg), 255);
  EXPECT_FALSE(ran);
  EXPECT_EQ(console.text, "Numeric co-processor required\r\n");
}

TEST_F(RuntimeTest, RandomStartsFromAFixedStateAndStaysInRange) {
  uint16_t first[4];
  for (auto& v : first) v = Random(1000);
  machine::ProgramLoad(machine::MachineConfig{});
  for (uint16_t v : first) EXPECT_EQ(Random(1000), v);
  for (int i = 0; i < 10000; ++i) ASSERT_LT(Random(5), 5);
  EXPECT_EQ(Random(0), 0);
}

TEST_F(RuntimeTest, RandomizeSeedsFromTheTimeOfDay) {
  machine::MachineConfig cfg;
  cfg.time_of_day_cs = 10 * 360000 + 30 * 6000 + 500;  // 10:30:05.00
  machine::ProgramLoad(cfg);
  machine::DosTime t = machine::DosTimeOfDay();
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minute, 30);
  Randomize();
  EXPECT_EQ(RandSeed & 0xFFFF, (10u << 8) | 30u);
}

TEST_F(RuntimeTest, RoundGoesHalfToEven) {
  struct Case {
    double x;
    int32_t r;
  };
  for (Case c : {Case{0.5, 0}, Case{1.5, 2}, Case{2.5, 2}, Case{-0.5, 0}, Case{-1.5, -2},
                 Case{93.5, 94}, Case{2.4999, 2}, Case{-2.6, -3}})
    EXPECT_EQ(Round(c.x), c.r) << c.x;
}

TEST_F(RuntimeTest, KeysArriveThroughTheBiosOneCharacterAtATime) {
  EXPECT_FALSE(KeyPressed());
  machine::KeyboardTap(machine::kScanEscape);
  machine::SpendTime(5 * machine::kPsPerMs);
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_FALSE(KeyPressed());
  // An extended key reads as 0, then its scan code.
  machine::KeyboardTap(0x48, true);  // cursor up
  machine::SpendTime(5 * machine::kPsPerMs);
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 0);
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 0x48);
  EXPECT_FALSE(KeyPressed());
}

// A loop that polls KeyPressed until a key comes, with a fixed charge of
// its own between the polls; `defeat` schedules an empty event each time
// through, which changes nothing but keeps the BIOS from passing over the
// loop's repeats. What the run shows: when it ends, with what fraction of
// charged work, and when each timer tick's INT 1Ch ran.
struct PollRun {
  machine::VTime end = 0;
  uint64_t work256 = 0;
  std::vector<std::pair<machine::VTime, uint64_t>> ticks;
  uint64_t polls = 0;
};
PollRun gPollRun;

PollRun RunPollLoop(const machine::CpuModel& cpu, uint32_t charge, bool defeat) {
  machine::MachineConfig cfg;
  cfg.cpu = &cpu;
  machine::ProgramLoad(cfg);
  gPollRun = PollRun{};
  machine::SetIvtEntry(0x1C, machine::RegisterFarProc([] {
                         gPollRun.ticks.emplace_back(machine::Now(), machine::gChargedWork256);
                       }));
  machine::ScheduleAt(
      300 * machine::kPsPerMs + 12345, [](void*) { machine::KeyboardTap(machine::kScanSpace); },
      nullptr);
  machine::EnableInterrupts();
  while (!KeyPressed()) {
    ++gPollRun.polls;
    if (defeat)
      machine::ScheduleAt(
          machine::Now(), [](void*) {}, nullptr);
    if (charge) machine::CpuCharge(charge);
  }
  gPollRun.end = machine::Now();
  gPollRun.work256 = machine::gChargedWork256;
  return gPollRun;
}

TEST_F(RuntimeTest, IdleKeyboardPollsArePassedOverAtTheirExactTime) {
  // The 386's keyboard test alone is longer than the charge quantum; the
  // Pentium II's cycles are no whole number of picoseconds.
  for (const char* cpu : {"386sx-16", "pentium-100", "pentium2-300"}) {
    for (uint32_t charge : {0u, 13u}) {
      SCOPED_TRACE(testing::Message() << cpu << ", " << charge << " cycles a poll");
      const machine::CpuModel& model = *machine::FindCpuModel(cpu);
      const PollRun skipped = RunPollLoop(model, charge, false);
      const PollRun polled = RunPollLoop(model, charge, true);
      EXPECT_EQ(skipped.end, polled.end);
      EXPECT_EQ(skipped.work256, polled.work256);
      EXPECT_EQ(skipped.ticks, polled.ticks);
      EXPECT_GE(polled.ticks.size(), 5u);
      EXPECT_LT(skipped.polls * 20, polled.polls);
    }
  }
}

TEST_F(RuntimeTest, HeldChargeTurnsIntoTimeWhereCpuChargeWould) {
  // The Pentium II's cycles are no whole number of picoseconds; the charges
  // cross the quantum at every kind of step, and the BIOS tick runs between.
  const uint32_t steps[] = {kCostRandom, 25, kCostRandom, 25, 800, 3, 20000};
  for (const char* cpu : {"386sx-16", "pentium2-300"}) {
    SCOPED_TRACE(cpu);
    machine::MachineConfig config;
    config.cpu = machine::FindCpuModel(cpu);
    std::vector<machine::VTime> times[2];
    uint64_t work256[2];
    for (int held = 0; held < 2; ++held) {
      machine::ProgramLoad(config);
      {
        std::optional<HeldCharge> charge;
        if (held) charge.emplace();
        for (int i = 0; i < 20000; ++i) {
          const uint32_t cycles = steps[i % std::size(steps)];
          if (charge)
            charge->Charge(cycles);
          else
            CpuCharge(cycles);
          times[held].push_back(machine::Now());
        }
      }
      work256[held] = machine::gChargedWork256;
    }
    EXPECT_EQ(times[0], times[1]);
    EXPECT_EQ(work256[0], work256[1]);
    EXPECT_GT(times[0].back(), 20 * machine::kPsPerMs);
  }
}

TEST_F(RuntimeTest, ShiftGivesCapitals) {
  machine::KeyboardKey(0x2A, true);
  machine::KeyboardTap(0x1E);  // a
  machine::KeyboardKey(0x2A, false);
  machine::KeyboardTap(0x1E);
  machine::SpendTime(10 * machine::kPsPerMs);
  EXPECT_EQ(ReadKey(), 'A');
  EXPECT_EQ(ReadKey(), 'a');
}

TEST_F(RuntimeTest, VectorsThroughDos) {
  static bool called;
  called = false;
  FarPtr mine = FarAddress([] { called = true; });
  Registers r;
  r.ax = 0x2560;
  r.ds = mine.seg;
  r.dx = mine.off;
  Intr(0x21, r);
  r = Registers{};
  r.ax = 0x3560;
  Intr(0x21, r);
  EXPECT_EQ((FarPtr{r.bx, r.es}), mine);
  r = Registers{};
  Intr(0x60, r);
  EXPECT_TRUE(called);
}

TEST_F(RuntimeTest, DelayTakesItsTime) {
  machine::VTime t0 = machine::Now();
  Delay(50);
  EXPECT_EQ(machine::Now() - t0, 50 * machine::kPsPerMs);
}

TEST_F(RuntimeTest, WriteLnReachesTheTextScreenAndTheHost) {
  WriteLn("hi");
  EXPECT_EQ(console.text, "hi\r\n");
  EXPECT_EQ(machine::PeekB(0xB800, 0), 'h');
  EXPECT_EQ(machine::PeekB(0xB800, 2), 'i');
}

TEST_F(RuntimeTest, HaltEndsTheRunWithItsCode) {
  EXPECT_EQ(RunProgram([] { Halt(7); }), 7);
  EXPECT_EQ(RunProgram([] {}), 0);
}

}  // namespace
