// The emulated Sound Blaster, driven port by port: the reset protocol and
// the version of each model, block timing and interrupts on the virtual
// clock, the acknowledgement rule, the high-speed lock-out, what the DAC
// plays (mono, SB Pro stereo order, SB16 16-bit stereo, speaker off), each
// model's output filter and rate limits, the silence block, the mixer's
// read-back and resource registers, and IRQ 2 through line 9.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "machine/clock.h"
#include "machine/cpu.h"
#include "machine/devices/dma.h"
#include "machine/devices/pic.h"
#include "machine/devices/sb_dsp.h"
#include "machine/devices/sb_mixer.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "support/sound_test_util.h"

namespace {

using machine::kPsPerUs;
using machine::Now;
using machine::PortIn8;
using machine::PortOut8;
using machine::SpendTime;

constexpr uint16_t kBase = 0x220;

void DspReset() {
  PortOut8(kBase + 6, 1);
  SpendTime(3 * kPsPerUs);
  PortOut8(kBase + 6, 0);
}

void DspWrite(uint8_t v) {
  while (PortIn8(kBase + 0xC) & 0x80) {
  }
  PortOut8(kBase + 0xC, v);
}

int DspRead() {
  for (int i = 0; i < 1000; ++i)
    if (PortIn8(kBase + 0xE) & 0x80) return PortIn8(kBase + 0xA);
  return -1;
}

// An interrupt routine that counts, notes the time and acknowledges the
// DSP (or not).
struct IrqLog {
  int count = 0;
  machine::VTime last = 0;
  bool acknowledge = true;
  uint16_t ack_port = kBase + 0xE;
  bool slave = false;
};
IrqLog gIrq;

void CountingIsr() {
  ++gIrq.count;
  gIrq.last = Now();
  if (gIrq.acknowledge) PortIn8(gIrq.ack_port);
  if (gIrq.slave) PortOut8(0xA0, 0x20);
  PortOut8(0x20, 0x20);
}

void InstallIsr(uint8_t vector, IrqLog log = {}) {
  gIrq = log;
  machine::SetIvtEntry(vector, machine::RegisterFarProc(CountingIsr, "CountingIsr"));
}

void Unmask(int line) {
  if (line < 8) {
    PortOut8(0x21, uint8_t(PortIn8(0x21) & ~(1 << line)));
  } else {
    PortOut8(0xA1, uint8_t(PortIn8(0xA1) & ~(1 << (line - 8))));
    PortOut8(0x21, uint8_t(PortIn8(0x21) & ~4));
  }
}

// Channel 1, memory to device, at physical 20000h.
void Dma1(uint8_t mode, uint16_t count) {
  PortOut8(0x0A, 5);
  PortOut8(0x0C, 0);
  PortOut8(0x0B, mode);
  PortOut8(0x83, 0x02);
  PortOut8(0x02, 0);
  PortOut8(0x02, 0);
  PortOut8(0x03, uint8_t(count));
  PortOut8(0x03, uint8_t(count >> 8));
  PortOut8(0x0A, 1);
}

TEST(SbDsp, ResetAnswersThenEachModelsVersionAfterItsTime) {
  struct Case {
    const char* name;
    int major, minor;
  };
  for (Case c : {Case{"sb1", 1, 5}, Case{"sb200", 2, 0}, Case{"sb2", 2, 1}, Case{"sbpro", 3, 2},
                 Case{"sb16", 4, 5}, Case{"gus+sb16", 4, 5}}) {
    SCOPED_TRACE(c.name);
    machine::MachineReset(SoundMachine(c.name));
    DspReset();
    EXPECT_EQ(PortIn8(kBase + 0xE) & 0x80, 0);  // AAh is not there at once
    SpendTime(25 * kPsPerUs);
    EXPECT_EQ(DspRead(), 0xAA);
    EXPECT_EQ(PortIn8(kBase + 0xA), 0xAA);  // an empty FIFO repeats the last byte
    DspWrite(0xE1);
    // Busy while the DSP takes the byte; the version comes after its time.
    EXPECT_NE(PortIn8(kBase + 0xC) & 0x80, 0);
    EXPECT_EQ(PortIn8(kBase + 0xE) & 0x80, 0);
    SpendTime(30 * kPsPerUs);
    EXPECT_EQ(PortIn8(kBase + 0xC) & 0x80, 0);
    EXPECT_EQ(DspRead(), c.major);
    EXPECT_EQ(DspRead(), c.minor);
  }
  machine::MachineReset(SoundMachine("speaker"));
  EXPECT_EQ(PortIn8(kBase + 0xE), 0xFF);
  EXPECT_EQ(PortIn8(kBase + 0xA), 0xFF);
}

TEST(SbDsp, SingleCycleBlockInterruptsAfterItsLastSample) {
  machine::MachineReset(SoundMachine("sb1", 7));
  InstallIsr(0x0F);
  Unmask(7);
  DspReset();
  DspRead();
  Dma1(0x49, 3);
  DspWrite(0x40);
  DspWrite(0xCE);  // 20000 Hz: 50 us a sample
  DspWrite(0x14);
  DspWrite(0x03);
  DspWrite(0x00);  // four bytes
  const machine::VTime sent = Now();
  SpendTime(1000 * kPsPerUs);
  ASSERT_EQ(gIrq.count, 1);
  // Four sample periods from the first tick after the command, plus the
  // acknowledge cycle of the interrupt.
  EXPECT_GE(gIrq.last - sent, 200 * kPsPerUs);
  EXPECT_LE(gIrq.last - sent, 255 * kPsPerUs);
  auto stats = machine::SbDspGetStats();
  EXPECT_EQ(stats.bytes, 4u);
  EXPECT_FALSE(stats.transfer);
  EXPECT_TRUE(machine::DmaState(1).masked);
}

TEST(SbDsp, WaitsForItsDmaChannelBeforeItPlays) {
  // The command comes first and the channel later, as in the IRQ probe;
  // another channel does not feed the DSP.
  machine::MachineReset(SoundMachine("sbpro", 5, 1));
  InstallIsr(0x0D);
  Unmask(5);
  DspReset();
  DspRead();
  DspWrite(0x40);
  DspWrite(0xCE);
  DspWrite(0x14);
  DspWrite(0x00);
  DspWrite(0x00);
  SpendTime(1000 * kPsPerUs);
  EXPECT_EQ(gIrq.count, 0);
  PortOut8(0x0B, 0x48);  // channel 0 programmed and unmasked: nothing
  PortOut8(0x0A, 0);
  SpendTime(1000 * kPsPerUs);
  EXPECT_EQ(gIrq.count, 0);
  Dma1(0x49, 0);
  SpendTime(1000 * kPsPerUs);
  EXPECT_EQ(gIrq.count, 1);
}

TEST(SbDsp, AutoInitInterruptsEveryBlockOnlyWhenAcknowledged) {
  for (bool ack : {true, false}) {
    SCOPED_TRACE(ack);
    machine::MachineReset(SoundMachine("sb200", 5));
    IrqLog log;
    log.acknowledge = ack;
    InstallIsr(0x0D, log);
    Unmask(5);
    DspReset();
    DspRead();
    Dma1(0x59, 199);  // 200-byte ring
    DspWrite(0x40);
    DspWrite(0xCE);
    DspWrite(0x48);
    DspWrite(99);
    DspWrite(0);  // 100-byte blocks: 200 a second at 20 kHz
    DspWrite(0x1C);
    SpendTime(machine::kPsPerSecond);
    auto stats = machine::SbDspGetStats();
    EXPECT_NEAR(double(stats.bytes), 20000, 10);
    EXPECT_NEAR(double(stats.blocks), 200, 1);
    if (ack) {
      EXPECT_EQ(gIrq.count, int(stats.blocks));
      EXPECT_EQ(stats.lost, 0u);
    } else {
      EXPECT_EQ(gIrq.count, 1);  // the line stays high: no new edge
      EXPECT_EQ(stats.lost, stats.blocks - 1);
    }
  }
}

TEST(SbDsp, HighSpeedLocksTheDspUntilReset) {
  struct Case {
    const char* name;
    bool locks;
  };
  for (Case c : {Case{"sb2", true}, Case{"sbpro", true}, Case{"sb16", false}}) {
    SCOPED_TRACE(c.name);
    machine::MachineReset(SoundMachine(c.name));
    DspReset();
    DspRead();
    Dma1(0x59, 199);
    DspWrite(0x40);
    DspWrite(0xEA);
    DspWrite(0x48);
    DspWrite(99);
    DspWrite(0);
    DspWrite(0x90);
    SpendTime(20 * kPsPerUs);  // past the time the DSP takes a byte
    EXPECT_EQ((PortIn8(kBase + 0xC) & 0x80) != 0, c.locks);
    PortOut8(kBase + 0xC, 0xD0);  // pause: refused while locked
    SpendTime(10000 * kPsPerUs);
    const uint64_t before = machine::SbDspGetStats().bytes;
    SpendTime(10000 * kPsPerUs);
    const uint64_t after = machine::SbDspGetStats().bytes;
    if (c.locks)
      EXPECT_NEAR(double(after - before), 454.5, 2);  // still playing at 45454 Hz
    else
      EXPECT_EQ(after, before);  // paused
    DspReset();
    SpendTime(25 * kPsPerUs);
    EXPECT_EQ(PortIn8(kBase + 0xC) & 0x80, 0);
    EXPECT_EQ(DspRead(), 0xAA);
    EXPECT_FALSE(machine::SbDspGetStats().transfer);
  }
}

// Fills the DMA page at 20000h with frames of the given bytes, repeated.
void FillPattern(const std::vector<uint8_t>& frame, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) machine::gMemory[0x20000 + i] = frame[i % frame.size()];
}

TEST(SbDsp, DacPlaysWhatDmaDelivers) {
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;  // bytes of one frame, repeated over the buffer
    std::vector<uint8_t> dsp;    // commands after the reset
    bool word_channel;
    double left, right;  // levels the host hears
  };
  const Case cases[] = {
      // 8-bit mono: C0h is +0.5 on both sides.
      {"sb2", {0xC0}, {0x40, 0xD3, 0xD1, 0x48, 0xFF, 0x0F, 0x1C}, false, 0.5, 0.5},
      // SB Pro stereo: left byte first.
      {"sbpro", {0xC0, 0x40}, {0x40, 0xEA, 0xD1, 0x48, 0xFF, 0x0F, 0x1C}, false, 0.5, -0.5},
      // SB16 16-bit signed stereo on channel 5: 2000h left, E000h right.
      {"sb16", {0x00, 0x20, 0x00, 0xE0}, {0x40, 0xD3, 0xB6, 0x30, 0xFF, 0x0F}, true, 0.25, -0.25},
      // Speaker off: the DSP plays on, the output is silent.
      {"sb2", {0xC0}, {0x40, 0xD3, 0xD3, 0x48, 0xFF, 0x0F, 0x1C}, false, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioCapture host;
    machine::SetSink(&host);
    machine::MachineReset(SoundMachine(c.name));
    if (std::string(c.name) == "sbpro") {
      PortOut8(kBase + 4, 0x0E);
      PortOut8(kBase + 5, 0x22);  // stereo, filter bypassed
    }
    FillPattern(c.frame, 0x10000);
    DspReset();
    DspRead();
    if (c.word_channel) {
      PortOut8(0xD4, 5);
      PortOut8(0xD8, 0);
      PortOut8(0xD6, 0x59);
      PortOut8(0x8B, 0x02);
      PortOut8(0xC4, 0);
      PortOut8(0xC4, 0);
      PortOut8(0xC6, 0xFF);
      PortOut8(0xC6, 0x7F);
      PortOut8(0xD4, 1);
    } else {
      Dma1(0x59, 0xFFFF);
    }
    for (uint8_t b : c.dsp) DspWrite(b);
    SpendTime(machine::kPsPerSecond / 2);
    machine::SoundHardwareFlush();
    auto l = host.Channel(0, 12000, 23000), r = host.Channel(1, 12000, 23000);
    double ml = 0, mr = 0;
    for (size_t i = 0; i < l.size(); ++i) ml += l[i], mr += r[i];
    EXPECT_NEAR(ml / double(l.size()), c.left, 0.01);
    EXPECT_NEAR(mr / double(r.size()), c.right, 0.01);
    EXPECT_GT(machine::SbDspGetStats().bytes, 10000u);
    machine::SetSink(nullptr);
  }
}

TEST(SbDsp, StarvedDacHoldsEachSidesLastSample) {
  // SB16 16-bit stereo on channel 5, single cycle: 2001 words, so that the
  // channel stops between the left and the right word of a tick; the
  // DSP's block goes on, and each side holds what it had.
  AudioCapture host;
  machine::SetSink(&host);
  machine::MachineReset(SoundMachine("sb16"));
  constexpr int kWords = 2001;
  for (int j = 0; j < kWords; ++j) {
    const uint16_t w = j == kWords - 1 ? 0x4000 : j % 2 ? 0xE000 : 0x2000;
    machine::gMemory[0x20000 + 2 * j] = uint8_t(w);
    machine::gMemory[0x20000 + 2 * j + 1] = uint8_t(w >> 8);
  }
  DspReset();
  DspRead();
  PortOut8(0xD4, 5);
  PortOut8(0xD8, 0);
  PortOut8(0xD6, 0x49);
  PortOut8(0x8B, 0x02);
  PortOut8(0xC4, 0);
  PortOut8(0xC4, 0);
  PortOut8(0xC6, uint8_t(kWords - 1));
  PortOut8(0xC6, uint8_t((kWords - 1) >> 8));
  PortOut8(0xD4, 1);
  for (int b : {0x40, 0xD3, 0xB6, 0x30, 0xFF, 0x0F}) DspWrite(uint8_t(b));
  SpendTime(machine::kPsPerSecond / 4);
  machine::SoundHardwareFlush();
  const auto stats = machine::SbDspGetStats();
  EXPECT_EQ(stats.bytes, 2u * kWords);
  EXPECT_TRUE(stats.transfer);
  EXPECT_EQ(stats.blocks, 0u);
  EXPECT_TRUE(machine::DmaState(5).masked);
  for (int c : {0, 1}) {
    const auto side = host.Channel(c, 4800, 10800);
    const auto [lo, hi] = std::minmax_element(side.begin(), side.end());
    EXPECT_NEAR(*lo, c == 0 ? 0.5 : -0.25, 1e-4) << "channel " << c;
    EXPECT_NEAR(*hi, c == 0 ? 0.5 : -0.25, 1e-4) << "channel " << c;
  }
  machine::SetSink(nullptr);
}

TEST(SbDsp, PitchFollowsTheTimeConstant) {
  // A square wave of period 20 bytes at tc D3h (22222 Hz) is 1111.1 Hz.
  AudioCapture host;
  machine::SetSink(&host);
  machine::MachineReset(SoundMachine("sb1"));
  std::vector<uint8_t> square(20);
  for (int i = 0; i < 20; ++i) square[i] = i < 10 ? 0xA0 : 0x60;
  FillPattern(square, 0x10000);
  DspReset();
  DspRead();
  Dma1(0x59, 0xFFFF);
  for (int b : {0x40, 0xD3, 0xD1, 0x14, 0xFF, 0xFF}) DspWrite(uint8_t(b));
  SpendTime(machine::kPsPerSecond / 2);
  machine::SoundHardwareFlush();
  EXPECT_NEAR(PeakFrequency(host.Channel(0, 4800, 19200), 48000, 1000, 1200), 1111.1, 0.2);
  machine::SetSink(nullptr);
}

TEST(SbDsp, EachModelsOutputFilterAndTheProsBypass) {
  // Second-order Butterworth low-passes designed at the DSP's rate: DSP
  // 1.05 at 3.8 kHz and 2.0x at 4.8 kHz, always in circuit; the SB Pro's at
  // 3.2 kHz until mixer 0Eh bit 5 bypasses it; none on the SB16.
  struct Case {
    const char* name;
    std::vector<int> dsp;  // after the reset: rate and transfer
    double rate;
    double hz;
    bool bypass;
    double gain_db;
  };
  const std::vector<int> normal = {0x40, 0xD3, 0xD1, 0x48, 0xFF, 0xFF, 0x1C};
  const std::vector<int> high = {0x40, 0xEA, 0xD1, 0x48, 0xFF, 0xFF, 0x90};
  const Case cases[] = {
      {"sb1", {0x40, 0xD3, 0xD1, 0x14, 0xFF, 0xFF}, 22222.2, 4000, false, -3.6},
      {"sb1", {0x40, 0xD3, 0xD1, 0x14, 0xFF, 0xFF}, 22222.2, 8000, false, -22.1},
      {"sb200", normal, 22222.2, 4000, false, -1.4},
      {"sb2", high, 45454.5, 8000, false, -10.5},
      {"sbpro", high, 45454.5, 1000, false, 0.0},
      {"sbpro", high, 45454.5, 8000, false, -17.6},
      {"sbpro", high, 45454.5, 8000, true, 0.0},
      {"sb16", {0x40, 0xEA, 0xC6, 0x00, 0xFF, 0xFF}, 45454.5, 8000, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.hz << (c.bypass ? " bypassed" : ""));
    AudioCapture host;
    machine::SetSink(&host);
    machine::MachineReset(SoundMachine(c.name));
    std::vector<uint8_t> tone(0x10000);
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = uint8_t(128 + std::lround(64 * std::sin(2 * M_PI * c.hz * double(i) / c.rate)));
    FillPattern(tone, tone.size());
    if (c.bypass) {
      PortOut8(kBase + 4, 0x0E);
      PortOut8(kBase + 5, 0x20);
    }
    DspReset();
    DspRead();
    Dma1(0x59, 0xFFFF);
    for (int b : c.dsp) DspWrite(uint8_t(b));
    SpendTime(machine::kPsPerSecond / 2);
    machine::SoundHardwareFlush();
    const double rms = Rms(host.Channel(0, 4800, 19200));
    EXPECT_NEAR(20 * std::log10(rms / (0.5 / std::sqrt(2.0))), c.gain_db, 0.5);
    machine::SetSink(nullptr);
  }
}

TEST(SbDsp, EachModelPlaysNoFasterThanItCan) {
  // Time constant E9h asks for 43478 Hz. Normal mode stops at tc D4h
  // (22727 Hz) on DSP 1.05, 2.00 and 3.02 and at D2h (21739 Hz) on 2.01;
  // high-speed mode at EAh (45454 Hz); the SB16 plays what it is given.
  struct Case {
    const char* name;
    uint8_t tc;
    uint8_t transfer;  // 14h, 1Ch, 90h or C6h
    double hz;
  };
  const Case cases[] = {
      {"sb1", 0xE9, 0x14, 22727.3},  {"sb200", 0xE9, 0x1C, 22727.3}, {"sb2", 0xE9, 0x1C, 21739.1},
      {"sb2", 0xE9, 0x90, 43478.3},  {"sbpro", 0xF0, 0x90, 45454.5}, {"sbpro", 0xE9, 0x1C, 22727.3},
      {"sb16", 0xF0, 0xC6, 62500.0}, {"sb1", 0xCE, 0x14, 20000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.name << " tc " << int(c.tc) << " with " << std::hex << int(c.transfer));
    machine::MachineReset(SoundMachine(c.name));
    DspReset();
    DspRead();
    Dma1(0x59, 0xFFFF);
    DspWrite(0x40);
    DspWrite(c.tc);
    if (c.transfer == 0x14) {
      for (int b : {0x14, 0xFF, 0xFF}) DspWrite(uint8_t(b));
    } else if (c.transfer == 0xC6) {
      for (int b : {0xC6, 0x00, 0xFF, 0xFF}) DspWrite(uint8_t(b));
    } else {
      for (int b : {0x48, 0xFF, 0xFF, int(c.transfer)}) DspWrite(uint8_t(b));
    }
    EXPECT_NEAR(machine::SbDspGetStats().rate.hz(), c.hz, 0.1);
    // The time constant itself is kept as written.
    EXPECT_EQ(machine::SbDspGetStats().time_constant, c.tc);
  }
}

TEST(SbDsp, SilenceBlockInterruptsAfterItsLength) {
  // 80h with 99: a hundred silent ticks at 20000 Hz, then the 8-bit
  // interrupt, acknowledged at 2xEh; no byte is taken from DMA.
  for (const char* name : {"sb1", "sb16"}) {
    SCOPED_TRACE(name);
    machine::MachineReset(SoundMachine(name, 7));
    InstallIsr(0x0F);
    Unmask(7);
    DspReset();
    DspRead();
    Dma1(0x59, 0xFFFF);
    DspWrite(0x40);
    DspWrite(0xCE);
    DspWrite(0x80);
    DspWrite(99);
    DspWrite(0);
    const machine::VTime sent = Now();
    SpendTime(20 * machine::kPsPerMs);
    ASSERT_EQ(gIrq.count, 1);
    EXPECT_GE(gIrq.last - sent, 5000 * kPsPerUs);
    EXPECT_LE(gIrq.last - sent, 5060 * kPsPerUs);
    EXPECT_EQ(machine::SbDspGetStats().bytes, 0u);
    EXPECT_EQ(machine::SbDspInterruptStatus(), 0);
  }
}

TEST(SbMixer, RegistersReadBackAsEachChipGivesThem) {
  machine::MachineReset(SoundMachine("sb16", 10, 3, 6));
  EXPECT_EQ(machine::SbMixerRegister(0x80), 0x08);  // IRQ 10
  EXPECT_EQ(machine::SbMixerRegister(0x81), 0x48);  // DMA 3 and 6
  PortOut8(kBase + 4, 0x22);
  PortOut8(kBase + 5, 0x9C);
  EXPECT_EQ(PortIn8(kBase + 5), 0x9C);  // 4-bit nibbles kept whole
  EXPECT_EQ(machine::SbMixerRegister(0x30), 0x98);

  machine::MachineReset(SoundMachine("sbpro"));
  EXPECT_EQ(machine::SbMixerRegister(0x0E), 0x11);  // mono, filter on
  PortOut8(kBase + 4, 0x22);
  PortOut8(kBase + 5, 0xEE);
  EXPECT_EQ(PortIn8(kBase + 5), 0xFF);  // the low bit of each nibble reads 1
  PortOut8(kBase + 4, 0x0E);
  PortOut8(kBase + 5, 0x02);
  EXPECT_TRUE(machine::SbMixerStereo());
  EXPECT_TRUE(machine::SbMixerOutputFilter());

  machine::MachineReset(SoundMachine("sb2"));
  PortOut8(kBase + 4, 0x0E);
  EXPECT_EQ(PortIn8(kBase + 5), 0xFF);  // no mixer before the SB Pro
}

TEST(SbDsp, Irq2ArrivesThroughLine9AndTheBiosRedirect) {
  machine::MachineReset(SoundMachine("sb1", 2));
  InstallIsr(0x0A);  // the BIOS's INT 71h sends the slave's EOI and calls 0Ah
  Unmask(2);
  DspReset();
  DspRead();
  DspWrite(0xF2);
  SpendTime(100 * kPsPerUs);
  EXPECT_EQ(gIrq.count, 1);
  EXPECT_EQ(machine::PicIsr(1), 0);
  EXPECT_EQ(machine::PicIsr(0), 0);
}

}  // namespace
