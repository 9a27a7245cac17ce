// The PC speaker driver's port bytes and handler points, and the emulated
// speaker's sound: its level follows the pulse width.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machine/audio_bus.h"
#include "machine/bios.h"
#include "machine/clock.h"
#include "machine/cpu.h"
#include "machine/devices/pit.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/runtime.h"
#include "sound/pc_hw.h"
#include "sound/speaker_driver.h"
#include "support/sound_test_util.h"

namespace {

// The port log's length at each handler call.
std::vector<uint64_t> gHandlerAt;

void CountingHandler() {
  gHandlerAt.push_back(machine::PortLogSize());
}

class SpeakerDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::ProgramLoad(machine::MachineConfig{});
    gHandlerAt.clear();
  }
};

// The table by its rule: from 64 at sample 0 it falls to 1 at sample 255,
// never rising and never by more than one count from one sample to the
// next; from sample 112 (48) to sample 143 (17) it falls by one count at
// every sample, and beyond that run it flattens: every count outside it
// lasts two samples or more. The longest pulse ends before the next sample
// begins at 18078 Hz (channel 0's divisor 66).
TEST(SpeakerTable, FallsByOneCountPerSampleOverItsRunAndFlattensBeyondIt) {
  EXPECT_EQ(SpeakerTable[0], 64);
  EXPECT_EQ(SpeakerTable[255], 1);
  int samples_of[65] = {};
  for (int s = 0; s < 256; ++s) {
    ASSERT_GE(SpeakerTable[s], 1);
    ASSERT_LE(SpeakerTable[s], 64);
    ++samples_of[SpeakerTable[s]];
    if (s > 0) {
      const int step = SpeakerTable[s - 1] - SpeakerTable[s];
      EXPECT_TRUE(step == 0 || step == 1) << "sample " << s;
    }
  }
  for (int s = 112; s <= 143; ++s) EXPECT_EQ(SpeakerTable[s], 48 - (s - 112)) << "sample " << s;
  for (int count = 1; count <= 64; ++count) {
    if (count > 17 && count < 48)
      EXPECT_EQ(samples_of[count], 1) << "count " << count;
    else
      EXPECT_GE(samples_of[count], 2) << "count " << count;
  }
  EXPECT_LT(SpeakerTable[0], 1193180 / 18078);
}

TEST_F(SpeakerDriver, EachTimerTickSendsOnePulseFromTheTable) {
  EXPECT_EQ(SpeakerTable[0], 64);
  EXPECT_EQ(SpeakerTable[128], 32);
  EXPECT_EQ(SpeakerTable[255], 1);

  constexpr uint16_t kHalf = 361;
  FarPtr buffer = GetMem(2 * kHalf);
  for (int i = 0; i < 2 * kHalf; ++i) machine::PokeB(buffer.seg, uint16_t(i), uint8_t(i * 37));
  FarPtr bios;
  GetVector(0x08, bios);
  uint16_t rate = 18000;
  machine::PortLogStart();
  SpeakerStart(buffer, kHalf, rate, FarAddress(CountingHandler, "CountingHandler"));
  EXPECT_EQ(rate, 18078);
  const uint32_t ticks = machine::BiosTicks();

  // Start: control word 36h and divisor 66 for channel 0, then channel 2 in
  // mode 0 and the gate and speaker bits.
  std::vector<PortWrite> w = LoggedWrites();
  EXPECT_EQ(
      w, (std::vector<PortWrite>{{0x43, 0x36}, {0x40, 66}, {0x40, 0}, {0x43, 0x90}, {0x61, 0x03}}));

  // Run the first 800 samples and collect what reached port 42h, with the
  // number of bytes sent at each handler call.
  machine::PortLogStart();
  const uint64_t edges = machine::PitChannel0Edges();
  while (machine::PitChannel0Edges() - edges < 800) machine::SpendTime(machine::kPsPerUs * 5);
  machine::PortLogStop();
  std::vector<uint16_t> pulses;
  std::vector<size_t> sent_at_call;
  for (uint64_t i = 0, call = 0; i <= machine::PortLogSize(); ++i) {
    while (call < gHandlerAt.size() && gHandlerAt[call] == i)
      sent_at_call.push_back(pulses.size()), ++call;
    if (i < machine::PortLogSize() && machine::PortLogData()[i].port == 0x42)
      pulses.push_back(machine::PortLogData()[i].value);
  }
  ASSERT_GE(pulses.size(), 800u);
  for (size_t i = 0; i < 800; ++i)
    ASSERT_EQ(pulses[i], SpeakerTable[uint8_t((i % (2 * kHalf)) * 37)]) << i;
  EXPECT_EQ(sent_at_call, (std::vector<size_t>{361, 722}));
  EXPECT_EQ(machine::BiosTicks(), ticks);  // the time of day stands still

  SpeakerStop();
  EXPECT_EQ(machine::PitPort61() & 0x03, 0);
  EXPECT_EQ(machine::PitMode(2), 3);
  EXPECT_EQ(machine::PitReload(0), 65536u);
  FarPtr after;
  GetVector(0x08, after);
  EXPECT_EQ(after, bios);
}

// A PWM stream written straight to the timer: channel 2 restarted every 66
// timer counts with a count swinging as a sine of `depth` counts around 32.
// The sound is kept from `from` seconds on (by default past the switch-on).
std::vector<double> PwmTone(double hz, double depth, double seconds, double from = 0.2) {
  machine::ProgramLoad(machine::MachineConfig{});
  AudioCapture capture;
  machine::SetSink(&capture);
  machine::PortOut8(0x43, 0x90);
  machine::PortOut8(0x61, 0x03);
  const machine::VTime period = machine::PitTicksToTime(66);
  const int samples = int(seconds * 1193180.0 / 66);
  const machine::VTime t0 = machine::Now();
  for (int n = 0; n < samples; ++n) {
    const double x = std::sin(2 * M_PI * hz * n * 66 / 1193180.0);
    machine::PortOut8(0x42, uint8_t(std::lround(32 + depth * x)));
    machine::SpendTime(t0 + machine::VTime(n + 1) * period - machine::Now());
  }
  machine::AudioUpdate(true);
  machine::SetSink(nullptr);
  return capture.Channel(0, size_t(from * 48000));
}

TEST(SpeakerSound, TheAverageLevelFollowsThePulseWidth) {
  const std::vector<double> deep = PwmTone(440, 24, 0.6);
  const std::vector<double> shallow = PwmTone(440, 12, 0.6);
  EXPECT_NEAR(PeakFrequency(deep, 48000, 400, 480), 440, 0.5);
  // Half the swing of the pulse width, half the amplitude.
  EXPECT_NEAR(Rms(deep) / Rms(shallow), 2.0, 0.05);
  // A longer count is a longer low part: a swing of 24 of 66 counts is
  // 24/66 of the full level range, times the speaker's gain of 0.8.
  EXPECT_NEAR(Rms(deep), 24.0 / 66.0 * 0.8 / std::sqrt(2.0), 0.02);
}

TEST(SpeakerSound, AConstantPulseWidthIsSilence) {
  const std::vector<double> s = PwmTone(440, 0, 0.8);
  const std::vector<double> tail(s.end() - 4800, s.end());
  EXPECT_LT(Rms(tail), 0.001);  // no DC, and the 18 kHz carrier filtered away
}

// The coupling to the cone passes no DC: switching the speaker on to a
// steady pulse width (about half the level range) is a click of a few
// milliseconds, not a thump that fades over a tenth of a second; the
// coupling's corner is at 120 Hz.
TEST(SpeakerSound, SwitchingOnIsAClickAndTheCouplingCornerIs120Hz) {
  const std::vector<double> on = PwmTone(440, 0, 0.2, 0);
  size_t first = 0;
  while (first < on.size() && std::abs(on[first]) < 0.01) ++first;
  ASSERT_LT(first, on.size());
  double late = 0;
  for (size_t i = first + 480; i < on.size(); ++i) late = std::max(late, std::abs(on[i]));
  // (What remains is the carrier and the BIOS tick's jitter of this loop.)
  EXPECT_LT(late, 0.02) << "10 ms after the switch-on";
  const double at_corner = Rms(PwmTone(120, 24, 0.6));
  const double passed = Rms(PwmTone(1000, 24, 0.6));
  EXPECT_NEAR(at_corner / passed, M_SQRT1_2, 0.03);
}

}  // namespace
