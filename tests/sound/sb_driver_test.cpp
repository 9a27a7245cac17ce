// The Sound Blaster driver against the emulated cards: detection at 220h
// with each model's version, IRQ and DMA, the start sequences of each DSP
// generation byte by byte, the half-buffer callbacks, the stop (with the
// high-speed lock-out), IRQ 10 on the slave, a card whose line the probe
// cannot find, and DmaProgram as the 8237 sees it.
#include "sound/sb_driver.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/clock.h"
#include "machine/cpu.h"
#include "machine/devices/dma.h"
#include "machine/devices/pic.h"
#include "machine/devices/sb_dsp.h"
#include "machine/devices/sb_mixer.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/program_data.h"
#include "machine/runtime.h"
#include "sound/pc_hw.h"
#include "support/sound_test_util.h"

namespace {

void Boot(const machine::MachineConfig& c) {
  machine::ProgramLoad(c);
}

// Boots the set-up and detects its card; the driver's format flags set after.
bool BootAndDetect(const char* name, bool stereo, bool sixteen) {
  Boot(SoundMachine(name));
  const bool found = SbDetect();
  SbStereo = stereo;
  Sb16Bit = sixteen;
  return found;
}

// The bytes written to the DSP's command port, in order.
std::vector<uint8_t> DspBytes(uint16_t write_port = 0x22C) {
  // The result covers whatever the port log holds, so a caller puts PortLogStart and PortLogStop
  // around just the driver call it wants to see. The default port is base 220h plus 0Ch.
  std::vector<uint8_t> out;
  for (const PortWrite& w : LoggedWrites())
    if (w.port == write_port) out.push_back(uint8_t(w.value));
  return out;
}

TEST(SbDriver, DetectsEachModelAt220h) {
  struct Case {
    const char* name;
    uint8_t irq, dma, hdma;
    uint8_t major, minor, want_dma16;
  };
  // The rows below DSP 4 also name a high DMA channel, 5, in the set-up, but the driver has to
  // report 0 for it there.
  const Case cases[] = {
      {"sb16", 5, 1, 5, 4, 5, 5}, {"sb16", 10, 3, 7, 4, 5, 7}, {"sbpro", 7, 3, 5, 3, 2, 0},
      {"sb2", 10, 0, 5, 2, 1, 0}, {"sb200", 3, 1, 5, 2, 0, 0}, {"sb1", 2, 1, 5, 1, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " irq " + std::to_string(c.irq));
    Boot(SoundMachine(c.name, c.irq, c.dma, c.hdma));
    machine::PortLogStart();
    ASSERT_TRUE(SbDetect());
    machine::PortLogStop();
    EXPECT_EQ(SbPorts.base, 0x220);
    EXPECT_EQ(SbPorts.mixer_address, 0x224);
    EXPECT_EQ(SbPorts.mixer_data, 0x225);
    EXPECT_EQ(SbPorts.reset, 0x226);
    EXPECT_EQ(SbPorts.read_data, 0x22A);
    EXPECT_EQ(SbPorts.write, 0x22C);
    EXPECT_EQ(SbPorts.read_status, 0x22E);
    EXPECT_EQ(DspMajor, c.major);
    EXPECT_EQ(DspMinor, c.minor);
    EXPECT_EQ(SbIrq, c.irq);
    EXPECT_EQ(SbDma8, c.dma);
    EXPECT_EQ(SbDma16, c.want_dma16);
    // The EOIs, a reset at 210h that nobody answers, then the one at 220h.
    auto w = LoggedWrites();
    ASSERT_GE(w.size(), 6u);
    EXPECT_EQ(std::vector<PortWrite>(w.begin(), w.begin() + 6),
              (std::vector<PortWrite>{
                  {0xA0, 0x20}, {0x20, 0x20}, {0x216, 1}, {0x216, 0}, {0x226, 1}, {0x226, 0}}));
    auto dsp = DspBytes();
    ASSERT_GE(dsp.size(), 2u);
    EXPECT_EQ(dsp[0], 0xE1);
    EXPECT_EQ(dsp[1], 0xD3);
    // The time constant CEh is 206, and 1000000 / (256 - 206) gives the 20000 Hz; the length after
    // 14h is sent less one, so two zero bytes mean one byte. The list is compared to its end, so a
    // single transfer command is expected whether the card sits on DMA channel 0, 1 or 3.
    if (c.major < 4) {  // the probe's one-byte transfer at 20000 Hz
      EXPECT_EQ(std::vector<uint8_t>(dsp.begin() + 2, dsp.end()),
                (std::vector<uint8_t>{0x40, 0xCE, 0x14, 0x00, 0x00}));
    }
    // The probe leaves vectors and masks as it found them.
    EXPECT_EQ(machine::PicImr(0), 0xB8);
    EXPECT_EQ(machine::PicImr(1), 0xBD);
    EXPECT_EQ(machine::SbDspGetStats().lost, 0u);
  }
}

TEST(SbDriver, NoCardMeansEveryBaseUpTo280h) {
  Boot(SoundMachine("speaker"));
  machine::PortLogStart();
  EXPECT_FALSE(SbDetect());
  machine::PortLogStop();
  // The search goes from 210h in steps of 10h, so after the eighth base, 280h, has not answered,
  // the base is left one step further on.
  EXPECT_EQ(SbPorts.base, 0x290);
  // A reset writes 1 and then 0 to base + 6; counting only the 1 gives one per base, from 216h to
  // 286h.
  int resets = 0;
  for (const PortWrite& w : LoggedWrites())
    if ((w.port & 0x0F) == 6 && w.value == 1) ++resets;
  EXPECT_EQ(resets, 8);
}

TEST(SbDriver, ProbeWithoutAnAnsweringLineLeavesIrq0) {
  for (const char* name : {"sbpro", "sb16"}) {
    SCOPED_TRACE(name);
    Boot(SoundMachine(name, 11, 1));
    // Detection still succeeds, because the DSP answers; the missing line shows only as SbIrq 0,
    // so a caller has to look at both.
    ASSERT_TRUE(SbDetect());
    EXPECT_EQ(SbIrq, 0);
    if (std::string(name) == "sbpro") {
      EXPECT_EQ(SbDma8, 3);  // the channel tried last
    }
  }
}

// Allocates a ring buffer that does not cross a 64 KB page.
FarPtr RingBuffer(uint16_t half) {
  // The ring takes 2 * half bytes and twice that is allocated. If the first ring would touch a
  // page boundary, the second is used: the block is far shorter than 64 KB (14544 bytes for a half
  // of 3636), so it cannot meet another boundary. The 8237 does not carry into the page register,
  // so a ring across a boundary would wrap to the start of the page.
  FarPtr p = GetMem(4u * half);
  if ((p.linear() >> 16) != ((p.linear() + 2u * half) >> 16))
    p = FarPtr{uint16_t(p.off + 2 * half), p.seg};
  return p;
}

int gHandlerCalls = 0;
void CountingHandler() {
  ++gHandlerCalls;
}

TEST(SbDriver, StartSequencesOfEachDspGeneration) {
  struct Case {
    const char* name;
    bool stereo, sixteen;
    uint16_t rate_in, half;
    std::vector<uint8_t> dsp;
    uint16_t rate_out;
    int channel;
    uint16_t count;  // the 8237's count register
  };
  // Lengths and counts are sent less one, low byte first. On the sb16 they are in words: a half of
  // 3636 bytes is 1818 words, sent as 0719h, and the ring of 3636 words gives the 8237 0E33h. On
  // the sb2 a half of 909 bytes is 038Ch and the ring of 1818 bytes 0719h. The time constant EAh
  // stands for 1000000 / 22 = 45454 Hz, the nearest the card comes above 44100. The sbpro's 45454
  // counts the bytes of both channels, so 22222 stereo frames a second ask for it too.
  const Case cases[] = {
      {"sb16",
       true,
       true,
       44100,
       3636,
       {0x40, 0xEA, 0xD1, 0xB6, 0x30, 0x19, 0x07},
       45454,
       5,
       0x0E33},
      {"sb2",
       false,
       false,
       44100,
       909,
       {0x40, 0xEA, 0xD1, 0x48, 0x8C, 0x03, 0x90},
       45454,
       1,
       0x0719},
      {"sb200",
       false,
       false,
       44100,
       909,
       {0x40, 0xEA, 0xD1, 0x48, 0x8C, 0x03, 0x1C},
       45454,
       1,
       0x0719},
      {"sb1", false, false, 22222, 444, {0x40, 0xD3, 0xD1, 0x14, 0xBB, 0x01}, 22222, 1, 0x0377},
      {"sbpro",
       true,
       false,
       22222,
       888,
       {0x40, 0xEA, 0xD1, 0x48, 0x77, 0x03, 0x90},
       45454,
       1,
       0x06EF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(BootAndDetect(c.name, c.stereo, c.sixteen));
    uint16_t rate = c.rate_in;
    FarPtr buffer = RingBuffer(c.half);
    machine::PortLogStart();
    // SbStart changes rate to what the card really plays, so each case needs its own variable, set
    // anew from rate_in.
    SbStart(buffer, c.half, rate, FarAddress(CountingHandler, "CountingHandler"));
    machine::PortLogStop();
    EXPECT_EQ(DspBytes(), c.dsp);
    EXPECT_EQ(rate, c.rate_out);
    auto dma = machine::DmaState(c.channel);
    EXPECT_EQ(dma.base_count, c.count);
    // 58h is single transfers, auto-initialize, memory to device; the low two bits are the channel
    // within its controller, so channel 5 gives 59h.
    EXPECT_EQ(dma.mode, 0x58 | (c.channel & 3));
    EXPECT_FALSE(dma.masked);
    EXPECT_EQ(machine::DmaPhysicalAddress(c.channel), buffer.linear());
    // The Sound Blaster Pro switches stereo in its mixer, bit 1 of register 0Eh, and not by a DSP
    // command, so the stop has to clear it separately.
    if (std::string(c.name) == "sbpro") {
      EXPECT_EQ(machine::SbMixerRegister(0x0E) & 0x02, 0x02);
      SbStop();
      EXPECT_EQ(machine::SbMixerRegister(0x0E) & 0x02, 0);
    } else {
      SbStop();
    }
  }
}

// Each call checks that playback has moved into the other half: the half
// just played is free for the handler.
struct HalfCheck {
  uint16_t half = 0;
  int channel = 1;
  uint32_t buffer = 0;
  int calls = 0;
  int wrong_half = 0;
};
HalfCheck gHalf;

// Finds the playing half from the 8237's current address, read through the ports as a program
// would. The expected half follows from the call's number: at the first call the second half (1)
// plays, at the second the address has been reloaded and half 0 plays again.
void HalfCheckingHandler() {
  ++gHalf.calls;
  const bool words = gHalf.channel >= 4;
  // The first controller's address registers lie 2 ports apart from 00h, the second's 4 apart from
  // C0h: channel 1 is read at 02h, channel 5 at C4h.
  const uint16_t port =
      words ? uint16_t(0xC0 + 4 * (gHalf.channel - 4)) : uint16_t(2 * gHalf.channel);
  // Clears the controller's byte flip-flop; without it the first read could return the high byte
  // and the two would be swapped.
  machine::PortOut8(words ? 0xD8 : 0x0C, 0);
  const uint8_t lo = machine::PortIn8(port);
  const uint8_t hi = machine::PortIn8(port);
  const uint32_t address = uint32_t(lo | hi << 8);
  // The address register lacks the page. A 16-bit channel counts words, so its value is doubled
  // and compared within a 128 KB page, an 8-bit channel's within 64 KB. RingBuffer keeps the ring
  // inside one page, so the difference does not wrap.
  const uint32_t offset =
      words ? address * 2 - (gHalf.buffer & 0x1FFFF) : address - (gHalf.buffer & 0xFFFF);
  if (int(offset / gHalf.half) != gHalf.calls % 2) ++gHalf.wrong_half;
}

TEST(SbDriver, HandlerRunsOncePerHalfWithThePlayedHalfFree) {
  struct Case {
    const char* name;
    bool stereo, sixteen;
    uint16_t rate, half;
    double calls_per_second;
  };
  // A half of the sb16 is 3636 / 4 = 909 frames, about 50 calls a second. The sbpro's rate is in
  // bytes of both channels, so it is divided by the 888 bytes of a half, about 51.2 calls.
  const Case cases[] = {
      {"sb16", true, true, 45454, 3636, 45454.5 / 909},
      {"sbpro", true, false, 22222, 888, 45454.5 / 888},
      {"sb2", false, false, 45454, 909, 45454.5 / 909},
      {"sb200", false, false, 22222, 444, 22222.2 / 444},
      {"sb1", false, false, 22222, 444, 22222.2 / 445},  // one tick of gap per block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(BootAndDetect(c.name, c.stereo, c.sixteen));
    uint16_t rate = c.rate;
    FarPtr buffer = RingBuffer(c.half);
    // The members not named here start at 0 again, so no count is carried over from the case
    // before.
    gHalf = HalfCheck{c.half, c.sixteen ? 5 : 1, buffer.linear()};
    // The detection's own transfer may already have ended blocks, which no handler call answers;
    // they are taken off below.
    const uint64_t probe_blocks = machine::SbDspGetStats().blocks;
    SbStart(buffer, c.half, rate, FarAddress(HalfCheckingHandler, "HalfCheckingHandler"));
    // Started after SbStart, so that on DSP 1 the log holds only the command bytes that the
    // interrupts send.
    machine::PortLogStart();
    machine::SpendTime(2 * machine::kPsPerSecond);
    machine::PortLogStop();
    EXPECT_NEAR(gHalf.calls, 2 * c.calls_per_second, 1.0);
    EXPECT_EQ(gHalf.wrong_half, 0);
    auto stats = machine::SbDspGetStats();
    EXPECT_EQ(stats.lost, 0u);
    EXPECT_EQ(uint64_t(gHalf.calls), stats.blocks - probe_blocks);
    if (DspMajor == 1) {
      // Every interrupt starts the next block before it calls the handler.
      auto dsp = DspBytes();
      ASSERT_EQ(dsp.size(), 3u * size_t(gHalf.calls));
      for (size_t i = 0; i < dsp.size(); i += 3) {
        EXPECT_EQ(std::vector<uint8_t>(dsp.begin() + i, dsp.begin() + i + 3),
                  (std::vector<uint8_t>{0x14, 0xBB, 0x01}));
      }
    }
    SbStop();
  }
}

TEST(SbDriver, StopEndsPlaybackAndRestoresTheVector) {
  for (const char* name : {"sb16", "sbpro", "sb2", "sb1"}) {
    SCOPED_TRACE(name);
    const std::string n = name;
    ASSERT_TRUE(BootAndDetect(name, n == "sbpro" || n == "sb16", n == "sb16"));
    // IRQ 5 arrives at vector 08h + 5. The entry is read after detection, so it is the one SbStart
    // replaces and SbStop has to put back.
    const FarPtr before = machine::GetIvtEntry(0x0D);
    uint16_t rate = 22222;
    gHandlerCalls = 0;
    SbStart(RingBuffer(888), 888, rate, FarAddress(CountingHandler, "CountingHandler"));
    machine::SpendTime(machine::kPsPerSecond / 10);
    const bool locked = machine::SbDspGetStats().high_speed;
    // DSP 2 and 3 play by the high-speed command 90h, after which they take no command until a
    // reset.
    EXPECT_EQ(locked, DspMajor == 2 || DspMajor == 3);
    SbStop();
    const int calls = gHandlerCalls;
    const uint64_t bytes = machine::SbDspGetStats().bytes;
    machine::SpendTime(machine::kPsPerSecond / 10);
    EXPECT_EQ(gHandlerCalls, calls);
    // This has to hold for a locked DSP too, although it has not taken a stop command.
    EXPECT_EQ(machine::SbDspGetStats().bytes, bytes);
    EXPECT_EQ(machine::GetIvtEntry(0x0D), before);
    // Bit 5 is IRQ 5, masked again.
    EXPECT_EQ(machine::PicImr(0) & 0x20, 0x20);
    // The locked DSP refused the stop's bytes; the next detection's reset
    // brings it back (the program run again on the same machine).
    EXPECT_EQ(machine::SbDspGetStats().high_speed, locked);
    machine::ProgramDataRestore();
    EXPECT_TRUE(SbDetect());
    EXPECT_FALSE(machine::SbDspGetStats().high_speed);
  }
}

TEST(SbDriver, Irq10UsesVector72hAndEndsWithTheSlavesEoi) {
  Boot(SoundMachine("sb16", 10));
  ASSERT_TRUE(SbDetect());
  // 16-bit sound is acknowledged at base + 0Fh, 8-bit sound at base + 0Eh; the filter below looks
  // for the first.
  SbStereo = Sb16Bit = true;
  uint16_t rate = 44100;
  machine::PortLogStart();
  SbStart(RingBuffer(3636), 3636, rate, FarAddress(CountingHandler, "CountingHandler"));
  // The slave's lines start at vector 70h with IRQ 8, so IRQ 10 is 70h + 2.
  EXPECT_EQ(SbVector, 0x72);
  // Bit 2 is IRQ 10 on the slave but the cascade on the master; both must be open for the
  // interrupt to reach the CPU.
  EXPECT_EQ(machine::PicImr(1) & 0x04, 0);
  EXPECT_EQ(machine::PicImr(0) & 0x04, 0);
  machine::PortLogStart();
  // Calls counted by an earlier test would end the wait at once.
  gHandlerCalls = 0;
  while (gHandlerCalls == 0) machine::SpendTime(machine::kPsPerMs);
  machine::PortLogStop();
  // The interrupt: acknowledge at 22Fh, slave EOI, master EOI.
  std::vector<PortAccess> isr;
  for (const PortAccess& a : LoggedAccesses())
    if (a.port == 0x22F || a.port == 0xA0 || a.port == 0x20) isr.push_back(a);
  ASSERT_GE(isr.size(), 3u);
  EXPECT_EQ(isr[0].port, 0x22F);
  // Both controllers hold the interrupt in service, so each needs its own EOI.
  EXPECT_EQ(isr[1], (PortAccess{0xA0, 0x20, true}));
  EXPECT_EQ(isr[2], (PortAccess{0x20, 0x20, true}));
  SbStop();
}

TEST(SbDriver, DmaProgramGivesTheControllerTheBuffersPhysicalAddress) {
  Boot(SoundMachine("sb16"));
  struct Case {
    uint8_t channel;
    FarPtr buffer;
    uint16_t length;
    uint16_t count;
  };
  // The pointers are offset, then segment: 1234h:0010h is physical 12350h. Channel 5 counts words,
  // so 200 bytes give 100 - 1 = 99, as 100 bytes do on channel 1. Length 0 wraps to FFFFh, the
  // longest transfer: 65536 bytes on channel 3 and as many words on channel 7.
  for (Case c : {Case{1, {0x0010, 0x1234}, 100, 99}, Case{5, {0x0000, 0x2345}, 200, 99},
                 Case{3, {0x0000, 0x9000}, 0, 0xFFFF}, Case{7, {0x0010, 0x4000}, 0, 0xFFFF}}) {
    SCOPED_TRACE(int(c.channel));
    DmaProgram(c.channel, c.buffer, c.length, true, true);
    EXPECT_EQ(machine::DmaPhysicalAddress(c.channel), c.buffer.linear());
    EXPECT_EQ(machine::DmaState(c.channel).base_count, c.count);
    EXPECT_TRUE(machine::DmaReady(c.channel));
    // Masking has to reach the controller that owns the channel, so both are tried, with channels
    // 1 and 3 on the first and 5 and 7 on the second.
    DmaMask(c.channel);
    EXPECT_FALSE(machine::DmaReady(c.channel));
  }
}

}  // namespace
