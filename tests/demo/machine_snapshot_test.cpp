// The program hands the PC back as it found it: a snapshot of the machine
// taken after the load and before the entry is held against one taken after
// the exit, on every sound set-up and on the slowest and fastest CPU: both
// interrupt controllers' masks, every interrupt vector, the timer's channels
// and port 61h, both DMA controllers' masks and modes, and the state of each
// card. Every difference is a line of the table below with its reason.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_main.h"
#include "machine/clock.h"
#include "machine/cpu.h"
#include "machine/devices/dma.h"
#include "machine/devices/gf1.h"
#include "machine/devices/pic.h"
#include "machine/devices/pit.h"
#include "machine/devices/sb_dsp.h"
#include "machine/machine.h"
#include "machine/sink.h"
#include "player/playback.h"

namespace {

// Each item of the snapshot as a named value, so that two snapshots compare
// item by item and a difference reads as its name.
using Snapshot = std::vector<std::pair<std::string, std::string>>;

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%Xh", v);
  return b;
}

Snapshot Take(const machine::SoundSetup& setup) {
  Snapshot s;
  auto add = [&](std::string name, std::string value) { s.emplace_back(name, value); };
  add("pic master mask", Hex(machine::PicImr(0)));
  add("pic slave mask", Hex(machine::PicImr(1)));
  for (int v = 0; v < 256; ++v) {
    const FarPtr p = machine::GetIvtEntry(uint8_t(v));
    add("vector " + Hex(uint32_t(v)), Hex(p.seg) + ":" + Hex(p.off));
  }
  for (int c = 0; c < 3; ++c) {
    add("pit " + std::to_string(c) + " mode", std::to_string(machine::PitMode(c)));
    add("pit " + std::to_string(c) + " count", std::to_string(machine::PitReload(c)));
  }
  add("port 61h gate and speaker", Hex(machine::PitPort61() & 0x03));
  for (int c = 0; c < 8; ++c) {
    if (c == 4) continue;  // the cascade
    const machine::DmaChannelState d = machine::DmaState(c);
    add("dma " + std::to_string(c) + " masked", d.masked ? "yes" : "no");
    add("dma " + std::to_string(c) + " mode", Hex(d.mode));
  }
  if (setup.model().sound_blaster) {
    const machine::SbDspStats d = machine::SbDspGetStats();
    add("dsp transfer armed", d.transfer ? "yes" : "no");
    add("dsp high-speed", d.high_speed ? "yes" : "no");
    add("dsp speaker", d.speaker ? "on" : "off");
  }
  if (setup.model().ultrasound) {
    const machine::Gf1State g = machine::Gf1GetState();
    add("gf1 reset", Hex(g.reset));
    add("gf1 mix control", Hex(g.mix_control));
    add("gf1 running voices", std::to_string(g.running_voices));
  }
  return s;
}

// A difference a program is allowed to leave: an item on the set-ups named
// in `setups`, and why.
struct Allowed {
  const char* setups;  // sound set-up names, separated by spaces
  const char* item;
  const char* reason;
};

const Allowed kAllowed[] = {
    // The 8237's mode registers cannot be read back: no program restores
    // them, and every user of a channel programs its mode afresh.
    {"sb16", "dma 5 mode", "the 16-bit transfer's channel, programmed for it"},
    {"sbpro sb2 sb200 sb1", "dma 0 mode", "the IRQ probe's first channel"},
    {"sbpro sb2 sb200 sb1", "dma 1 mode", "the IRQ probe's and then the transfer's channel"},
    // The GF1 powers on held in reset; the driver's stop resets it and
    // leaves it running with every voice stopped (checked: no voice runs),
    // its line output on, as a card's initialisation program leaves it.
    {"gus gus+sb16", "gf1 reset", "the stop's reset leaves the chip running, silent"},
    {"gus gus+sb16", "gf1 mix control", "detection's latches off, the line output on"},
    // The speaker's stop puts channel 2 back in mode 3 (B6h) without a
    // count: the next tone's writer programs both, as the BIOS beep does.
    {"speaker", "pit 2 count", "channel 2 waits for its next count in mode 3"},
};

struct SetUpRun {
  const char* sound;
  const char* cpu = nullptr;  // nullptr: the default
  uint8_t irq = 5;            // the Sound Blaster's
};

void PrintTo(const SetUpRun& r, std::ostream* os) {
  *os << r.sound << (r.cpu ? std::string(" on ") + r.cpu : "") << ", IRQ " << int(r.irq);
}

class MachineSnapshot : public ::testing::TestWithParam<SetUpRun> {
 protected:
  void SetUp() override { machine::SetSink(&sink_); }
  void TearDown() override { machine::SetSink(nullptr); }
  machine::Sink sink_;
};

TEST_P(MachineSnapshot, TheProgramLeavesThePcAsItFoundIt) {
  const SetUpRun run = GetParam();
  machine::MachineConfig config;
  config.sound.name = run.sound;
  config.sound.sb_irq = run.irq;
  if (run.cpu) config.cpu = machine::FindCpuModel(run.cpu);
  ASSERT_NE(config.cpu, nullptr);
  Snapshot before;
  const int exit = machine::MachineRun(config, DemoMain, [&] {
    DacBuild = config.sound.has_printer_port_dac();
    before = Take(config.sound);
  });
  ASSERT_EQ(exit, 0);
  const Snapshot after = Take(config.sound);
  ASSERT_EQ(before.size(), after.size());

  const std::string sound = run.sound;
  auto names_this = [&](const Allowed& a) {
    std::istringstream names(a.setups);
    std::string name;
    while (names >> name)
      if (name == sound) return true;
    return false;
  };
  auto allowed = [&](const std::string& item) -> const Allowed* {
    for (const Allowed& a : kAllowed)
      if (names_this(a) && item == a.item) return &a;
    return nullptr;
  };
  std::set<std::string> differing;
  for (size_t i = 0; i < before.size(); ++i) {
    const auto& [item, was] = before[i];
    const std::string& is = after[i].second;
    if (was == is) continue;
    differing.insert(item);
    EXPECT_NE(allowed(item), nullptr) << item << ": " << was << " before, " << is << " after";
  }
  // Every line of the table that names this set-up still holds.
  for (const Allowed& a : kAllowed)
    if (names_this(a) && !differing.count(a.item))
      ADD_FAILURE() << a.item << " is listed (" << a.reason << ") but did not change";
}

// Every sound set-up; the slowest and the fastest CPU; the Sound Blaster on
// IRQ 2 (line 9, the cascade's neighbour) and IRQ 10 (the slave).
const SetUpRun kRuns[] = {
    {"sb16"},
    {"sbpro"},
    {"sb2"},
    {"sb200"},
    {"sb1"},
    {"gus"},
    {"gus+sb16"},
    {"speaker"},
    {"lpt"},
    {"sb16", "386sx-16"},
    {"sb16", "pentium2-300"},
    {"sb16", nullptr, 2},
    {"sb16", nullptr, 10},
    {"sbpro", nullptr, 2},
    {"sb1", nullptr, 2},
};

INSTANTIATE_TEST_SUITE_P(EverySetUp, MachineSnapshot, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<SetUpRun>& param) {
                           const SetUpRun& r = param.param;
                           std::string n = r.sound;
                           if (r.cpu) n += std::string("_") + r.cpu;
                           if (r.irq != 5) n += "_irq" + std::to_string(r.irq);
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
