// The level output's settled filter: a level that holds is written without
// filtering once the filter has settled on it, and what it writes is, bit
// for bit, what filtering every slice gives.
#include "machine/devices/level_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/machine.h"

namespace {

using machine::kPsPerMs;
using machine::kPsPerUs;
using machine::LevelFilter;
using machine::LevelOutput;
using machine::VTime;

// A level that changes only between two Advance calls, as the speaker's and
// the DAC's do.
double gLevel = 0;

double Area(void*, VTime a, VTime b) {
  return gLevel * double(b - a);
}
VTime Steady(void*, VTime) {
  return LevelOutput::kHoldsOn;
}

const LevelFilter kSpeakerFilter{
    .highpass_hz = 5, .lowpass_hz = 6000, .lowpass_order = 6, .gain = 0.8};
const LevelFilter kDacFilter{.lowpass_hz = 9000, .lowpass_order = 2, .gain = 0.9};

TEST(LevelOutput, SettledFilterWritesWhatFilteringEverySliceGives) {
  struct Case {
    const char* name;
    LevelFilter filter;
    double tone;  // the square wave's high level, 0 for none
    double hold;  // the level held after it
    int hold_s;
    double then;  // the level from a slice's start after the hold, for 1 s
  };
  // The speaker's high-pass takes about 25 s to decay into the smallest
  // doubles, where it stops changing.
  const Case cases[] = {
      {"silence from power-on", kSpeakerFilter, 0, 0, 1, 1},
      {"speaker tone, then silence", kSpeakerFilter, 1, 0, 30, 1},
      {"speaker tone, then held high", kSpeakerFilter, 1, 1, 30, 0},
      {"DAC tone, then a level that is no multiple of a slice", kDacFilter, 0.7, -0.3, 2, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine::MachineReset(machine::MachineConfig{});
    LevelOutput settled, plain;
    settled.Reset("settled", Area, Steady, nullptr, c.filter);
    plain.Reset("plain", Area, nullptr, nullptr, c.filter);
    VTime t = 0;
    auto advance = [&](VTime to) {
      settled.Advance(to);
      plain.Advance(to);
      const std::vector<float> a = settled.PendingSlices();
      const std::vector<float> b = plain.PendingSlices();
      ASSERT_EQ(a.size(), b.size());
      if (!a.empty()) {
        ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0)
            << "at " << double(to) / machine::kPsPerSecond << " s";
      }
      LevelOutput::Render(&settled, to);
      LevelOutput::Render(&plain, to);
      t = to;
    };
    // A 1 kHz square wave for 50 ms, its edges off the slices' grid.
    gLevel = 0;
    if (c.tone != 0) {
      for (int edge = 0; edge < 100; ++edge) {
        advance(t + 500 * kPsPerUs + 77);
        gLevel = edge % 2 ? 0 : c.tone;
      }
    }
    advance(t + 123);
    gLevel = c.hold;
    // The bus's 10 ms ticks, and calls between them at odd times.
    auto hold = [&](int seconds) {
      for (int tick = 0; tick < 100 * seconds; ++tick) {
        if (tick % 7 == 0) advance(t + 3 * kPsPerMs + 4321);
        advance((t / (10 * kPsPerMs) + 1) * 10 * kPsPerMs);
        if (HasFatalFailure()) return;
      }
    };
    hold(c.hold_s);
    EXPECT_GT(settled.SettledSlices(), 0u);
    // A change exactly where a slice starts (slice i at i x 15625000 / 3 ps).
    const uint64_t next_slice = uint64_t((machine::u128(t) * 3 + 2) / 15625000) + 1;
    advance(VTime(machine::u128(next_slice) * 15625000 / 3));
    gLevel = c.then;
    hold(1);
    EXPECT_EQ(plain.SettledSlices(), 0u);
  }
}

}  // namespace
