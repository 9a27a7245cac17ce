// The parallel-port DAC driver's port choice and handler points, and the
// emulated DAC's sound.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machine/audio_bus.h"
#include "machine/bios.h"
#include "machine/clock.h"
#include "machine/devices/lpt_dac.h"
#include "machine/devices/pit.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/runtime.h"
#include "sound/dac_driver.h"
#include "sound/pc_hw.h"
#include "support/sound_test_util.h"

namespace {

int gHandlerCalls = 0;
// Log sizes at the first four handler calls. They count every logged port access, so the test
// turns them into counts of DAC bytes.
uint64_t gWritesAtCall[4];

// The machine with a DAC on its printer ports.
machine::MachineConfig DacMachine() {
  machine::MachineConfig config;
  config.sound.name = "lpt";
  return config;
}

void Handler() {
  if (gHandlerCalls < 4) gWritesAtCall[gHandlerCalls] = machine::PortLogSize();
  ++gHandlerCalls;
}

TEST(DacDriver, PlaysOnThePortChosenAndCallsTheHandlerEveryHalf) {
  struct Case {
    uint8_t lpt1;
    uint16_t port;
  };
  // An lpt1 of 1 picks 378h, while both 0 and 2 end up at 278h.
  for (const Case c : {Case{1, 0x378}, Case{0, 0x278}, Case{2, 0x278}}) {
    SCOPED_TRACE(int(c.lpt1));
    machine::ProgramLoad(DacMachine());
    gHandlerCalls = 0;
    constexpr uint16_t kHalf = 487;
    FarPtr buffer = GetMem(2 * kHalf);
    // A ramp from 80h that wraps at 256. As 974 is no multiple of 256, the last byte is 4Dh and
    // the jump back to 80h shows where the buffer repeats.
    for (int i = 0; i < 2 * kHalf; ++i) machine::PokeB(buffer.seg, uint16_t(i), uint8_t(i + 0x80));
    FarPtr bios;
    GetVector(0x08, bios);
    uint16_t rate = 24000;
    DacStart(buffer, kHalf, rate, FarAddress(Handler, "Handler"), c.lpt1);
    // DacStart changes rate to what the timer can give: 1193180 / 24000 cuts to 49, and 1193180 /
    // 49 to 24350.
    EXPECT_EQ(rate, 24350);
    EXPECT_EQ(TimerDivisor, 49);
    const uint32_t ticks = machine::BiosTicks();
    machine::PortLogStart();
    // 1100 samples pass both halves (974) and run 126 bytes into the second round.
    const uint64_t edges = machine::PitChannel0Edges();
    while (machine::PitChannel0Edges() - edges < 1100) machine::SpendTime(machine::kPsPerUs * 5);
    machine::PortLogStop();
    std::vector<uint16_t> samples;
    std::vector<size_t> sent_at_call;
    size_t sent = 0, call = 0;
    for (uint64_t i = 0; i < machine::PortLogSize(); ++i) {
      while (call < 2 && gWritesAtCall[call] == i) sent_at_call.push_back(sent), ++call;
      const machine::PortLogEntry& e = machine::PortLogData()[i];
      if (!e.write) continue;
      // Port 20h is the interrupt controller, which takes the end-of-interrupt command.
      ASSERT_TRUE(e.port == c.port || e.port == 0x20) << std::hex << e.port;
      if (e.port == c.port) samples.push_back(e.value), ++sent;
    }
    ASSERT_GE(samples.size(), 1100u);
    for (size_t i = 0; i < 1100; ++i)
      ASSERT_EQ(samples[i], uint8_t((i % (2 * kHalf)) + 0x80)) << i;  // byte 0 is 80h, unchanged
    EXPECT_EQ(sent_at_call, (std::vector<size_t>{487, 974}));
    EXPECT_EQ(machine::LptDacLatch(c.port), samples.back());
    // The BIOS clock stands still while the driver holds timer 0.
    EXPECT_EQ(machine::BiosTicks(), ticks);

    DacStop();
    EXPECT_EQ(machine::PitReload(0), 65536u);
    FarPtr after;
    GetVector(0x08, after);
    EXPECT_EQ(after, bios);
  }
}

TEST(DacSound, HeldBytesBecomeASquareWaveAtTheirRate) {
  machine::ProgramLoad(DacMachine());
  AudioCapture capture;
  machine::SetSink(&capture);
  // 500 Hz square wave of +-64 around 80h, written at its edges.
  const machine::VTime half = machine::kPsPerSecond / 1000;
  for (int n = 0; n < 400; ++n) {
    machine::PortOut8(0x378, n % 2 ? 0x40 : 0xC0);
    // Each wait runs to an absolute time, so the time a port write takes does not add up and
    // stretch the period.
    machine::SpendTime(machine::VTime(n + 1) * half - machine::Now());
  }
  machine::AudioUpdate(true);
  machine::SetSink(nullptr);
  const std::vector<double> x = capture.Channel(0, 4800, 19200);
  EXPECT_NEAR(PeakFrequency(x, 48000, 400, 600), 500, 0.5);
  // Mid-phase the level is the byte's: 64/128 of full scale times the gain 0.9.
  EXPECT_NEAR(capture.Channel(0)[4800 + 24], 0.45, 0.01);
  // A half wave is 48 frames at 48 kHz. Frame 4800 begins write 100, an even one and so high; 48
  // frames on, the level is low.
  EXPECT_NEAR(capture.Channel(0)[4800 + 48 + 24], -0.45, 0.01);
}

}  // namespace
