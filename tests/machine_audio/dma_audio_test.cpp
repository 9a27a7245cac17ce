// The 8237 pair as a device sees it (byte and word channels, auto-init and
// single-cycle terminal count, the current registers read back through the
// ports) and the audio bus (the 48 kHz bypass, resampling of a tone, the
// alignment of the output to virtual time, the delivery at each tick).
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "machine/audio_bus.h"
#include "machine/clock.h"
#include "machine/devices/dma.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "support/sound_test_util.h"

namespace {

using machine::gMemory;
using machine::PortIn8;
using machine::PortOut8;

// Host frames that lie before time t.
size_t FramesDueBy(machine::VTime t) {
  return size_t((machine::u128(t - 1) * 48000) / machine::kPsPerSecond + 1);
}

machine::MachineConfig NoCard() {
  machine::MachineConfig c;
  c.sound.name = "speaker";
  return c;
}

// Programs a channel of the first controller directly through its ports.
void ProgramByteChannel(int ch, uint8_t mode, uint8_t page, uint16_t address, uint16_t count) {
  PortOut8(0x0A, uint8_t(4 | ch));
  PortOut8(0x0C, 0);
  PortOut8(0x0B, uint8_t(mode | ch));
  PortOut8(ch == 1 ? 0x83 : ch == 3 ? 0x82 : ch == 2 ? 0x81 : 0x87, page);
  PortOut8(uint16_t(2 * ch), uint8_t(address));
  PortOut8(uint16_t(2 * ch), uint8_t(address >> 8));
  PortOut8(uint16_t(2 * ch + 1), uint8_t(count));
  PortOut8(uint16_t(2 * ch + 1), uint8_t(count >> 8));
  PortOut8(0x0A, uint8_t(ch));
}

uint16_t ReadCount(int ch) {
  PortOut8(0x0C, 0);
  uint8_t lo = PortIn8(uint16_t(2 * ch + 1));
  uint8_t hi = PortIn8(uint16_t(2 * ch + 1));
  return uint16_t(lo | hi << 8);
}

TEST(Dma, AutoInitByteChannelReloadsAndReportsTerminalCount) {
  machine::MachineReset(NoCard());
  for (int i = 0; i < 4; ++i) gMemory[0x10010 + i] = uint8_t(i + 1);
  ProgramByteChannel(1, 0x58, 0x01, 0x0010, 3);
  uint8_t out[6];
  ASSERT_EQ(machine::DmaRead(1, out, 6), 6u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 3, 4, 1, 2}));
  EXPECT_EQ(ReadCount(1), 1);
  EXPECT_TRUE(machine::DmaReady(1));
  EXPECT_EQ(PortIn8(0x08) & 0x0F, 0x02);  // channel 1 reached terminal count
  EXPECT_EQ(PortIn8(0x08) & 0x0F, 0x00);  // and the read cleared it
}

TEST(Dma, SingleCycleChannelMasksItselfAtTerminalCount) {
  machine::MachineReset(NoCard());
  ProgramByteChannel(3, 0x48, 0x02, 0x8000, 1);
  uint8_t out[5];
  EXPECT_EQ(machine::DmaRead(3, out, 5), 2u);
  EXPECT_FALSE(machine::DmaReady(3));
  EXPECT_EQ(machine::DmaRead(3, out, 5), 0u);
  EXPECT_EQ(ReadCount(3), 0xFFFF);
}

TEST(Dma, ByteChannelWrapsInsideItsPageWithinOneRead) {
  machine::MachineReset(NoCard());
  gMemory[0x1FFFE] = 0x11;
  gMemory[0x1FFFF] = 0x22;
  gMemory[0x10000] = 0x33;
  gMemory[0x10001] = 0x44;
  gMemory[0x20000] = 0x99;  // the next page: never reached
  ProgramByteChannel(1, 0x48, 0x01, 0xFFFE, 4);
  uint8_t out[5];
  ASSERT_EQ(machine::DmaRead(1, out, 5), 5u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(machine::DmaPhysicalAddress(1), 0x10003u);
  EXPECT_TRUE(machine::DmaState(1).masked);
}

TEST(Dma, WordChannelCountsWordsAndWrapsInsideItsBlock) {
  machine::MachineReset(NoCard());
  // Page 02h holds bits 17-23: the block at 20000h. Word address FFFFh is
  // the last word of the block; the next one is the block's first.
  gMemory[0x3FFFE] = 0x11;
  gMemory[0x3FFFF] = 0x22;
  gMemory[0x20000] = 0x33;
  gMemory[0x20001] = 0x44;
  PortOut8(0xD4, 4 | 1);
  PortOut8(0xD8, 0);
  PortOut8(0xD6, 0x59);
  PortOut8(0x8B, 0x02);
  PortOut8(0xC4, 0xFF);
  PortOut8(0xC4, 0xFF);
  PortOut8(0xC6, 0x01);  // two words
  PortOut8(0xC6, 0x00);
  PortOut8(0xD4, 1);
  uint8_t out[6];
  ASSERT_EQ(machine::DmaRead(5, out, 3), 3u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x11, 0x22}));
  EXPECT_EQ(machine::DmaState(5).terminal_counts, 1u);
}

// ---- Audio bus ----------------------------------------------------------------

struct ToneSource {
  machine::AudioSource* src = nullptr;
  double hz = 0, amplitude = 0;
  uint64_t impulse_at = UINT64_MAX;  // frame index of a single full-scale frame instead
};

void RenderTone(void* ctx, machine::VTime t) {
  auto& s = *static_cast<ToneSource*>(ctx);
  size_t n = machine::AudioFramesDue(s.src, t);
  uint64_t first = machine::AudioFramesWritten(s.src);
  double rate = machine::AudioSourceRate(s.src).hz();
  std::vector<float> buf(2 * n);
  for (size_t i = 0; i < n; ++i) {
    uint64_t k = first + i;
    float v = s.impulse_at != UINT64_MAX
                  ? (k == s.impulse_at ? 1.0f : 0.0f)
                  : float(s.amplitude * std::sin(2 * M_PI * s.hz * double(k) / rate));
    buf[2 * i] = v;
    buf[2 * i + 1] = -v;
  }
  machine::AudioWrite(s.src, buf.data(), n);
}

TEST(AudioBus, ToneThroughTheResamplerKeepsPitchLevelAndLength) {
  struct Case {
    machine::AudioRate rate;
  };
  for (Case c : {Case{{1000000, 22}}, Case{{1000000, 45}}, Case{{617400, 32}}, Case{{48000, 1}}}) {
    SCOPED_TRACE(c.rate.hz());
    AudioCapture host;
    machine::SetSink(&host);
    machine::MachineReset(NoCard());
    ToneSource tone{nullptr, 1000.0, 0.5};
    tone.src = machine::AudioAddSource("tone", RenderTone, &tone, c.rate);
    machine::SpendTime(machine::kPsPerSecond / 2);
    // The ticks have handed out all but the resampler's short delay.
    EXPECT_GT(host.pcm.size() / 2, 24000u - 48 * 25);
    machine::SoundHardwareFlush();
    EXPECT_EQ(host.pcm.size() / 2, FramesDueBy(machine::Now()));
    auto left = host.Channel(0, 2400, 21600);
    auto right = host.Channel(1, 2400, 21600);
    EXPECT_NEAR(PeakFrequency(left, 48000, 900, 1100), 1000.0, 0.1);
    EXPECT_NEAR(Rms(left), 0.5 / std::sqrt(2.0), 0.004);
    EXPECT_NEAR(Rms(right), 0.5 / std::sqrt(2.0), 0.004);
    EXPECT_NEAR(left[100] + right[100], 0.0, 1e-3);  // the channels stay apart
    machine::SetSink(nullptr);
  }
}

// A 48 kHz source (no resampler) that repeats a table of levels, the right
// channel three entries behind the left.
struct LevelTable {
  machine::AudioSource* src = nullptr;
  std::vector<float> levels;
};

void RenderLevels(void* ctx, machine::VTime t) {
  auto& s = *static_cast<LevelTable*>(ctx);
  const size_t n = machine::AudioFramesDue(s.src, t);
  const uint64_t first = machine::AudioFramesWritten(s.src);
  std::vector<float> buf(2 * n);
  for (size_t i = 0; i < n; ++i) {
    buf[2 * i] = s.levels[(first + i) % s.levels.size()];
    buf[2 * i + 1] = s.levels[(first + i + 3) % s.levels.size()];
  }
  machine::AudioWrite(s.src, buf.data(), n);
}

TEST(AudioBus, SamplesAreTheNearestTiesToEvenClipped) {
  const float q = 1.0f / 32768;
  const std::vector<std::pair<float, int16_t>> cases = {
      {0.0f, 0},
      {0.5f * q, 0},
      {1.5f * q, 2},
      {2.5f * q, 2},
      {-0.5f * q, 0},
      {-1.5f * q, -2},
      {0.25f, 8192},
      {1e-9f, 0},
      {32766.5f * q, 32766},
      {32767.5f * q, 32767},
      {1.0f, 32767},
      {-1.0f, -32768},
      {3.0f, 32767},
      {-3.0f, -32768},
      {1e5f, 32767},
      {std::nanf(""), -32768},
      {-32768.5f * q, -32768},
  };
  AudioCapture host;
  machine::SetSink(&host);
  machine::MachineReset(NoCard());
  LevelTable table;
  for (const auto& c : cases) table.levels.push_back(c.first);
  table.src = machine::AudioAddSource("levels", RenderLevels, &table, machine::AudioRate{48000, 1});
  machine::SpendTime(machine::kPsPerSecond / 10);
  machine::SoundHardwareFlush();
  ASSERT_GT(host.pcm.size(), 2000u);
  // Converted eight samples at a time and one by one: the table's length
  // puts every level at every place in a block of eight.
  const size_t n = cases.size();
  for (size_t f = 0; f < host.pcm.size() / 2; ++f) {
    EXPECT_EQ(host.pcm[2 * f], cases[f % n].second) << "frame " << f;
    EXPECT_EQ(host.pcm[2 * f + 1], cases[(f + 3) % n].second) << "frame " << f;
  }
  machine::SetSink(nullptr);
}

TEST(AudioBus, OutputIsAlignedToVirtualTime) {
  // A click at frame 11025 of a 22050 Hz source (0.5 s) comes out at 48 kHz
  // frame 24000, however the bus tick and the resampler cut the stream.
  AudioCapture host;
  machine::SetSink(&host);
  machine::MachineReset(NoCard());
  ToneSource click{};
  click.impulse_at = 11025;
  click.src = machine::AudioAddSource("click", RenderTone, &click, machine::AudioRate{22050, 1});
  machine::SpendTime(machine::kPsPerSecond);
  machine::SoundHardwareFlush();
  auto left = host.Channel(0);
  size_t peak = 0;
  for (size_t i = 0; i < left.size(); ++i)
    if (std::fabs(left[i]) > std::fabs(left[peak])) peak = i;
  EXPECT_EQ(peak, 24000u);
  machine::SetSink(nullptr);
}

TEST(AudioBus, RateChangeStartsANewSegmentAtNow) {
  AudioCapture host;
  machine::SetSink(&host);
  machine::MachineReset(NoCard());
  ToneSource tone{nullptr, 500.0, 0.25};
  tone.src = machine::AudioAddSource("tone", RenderTone, &tone, machine::AudioRate{22050, 1});
  machine::SpendTime(machine::kPsPerSecond / 4);
  machine::AudioSetRate(tone.src, machine::AudioRate{1000000, 45});
  EXPECT_EQ(machine::AudioFramesWritten(tone.src), 0u);
  EXPECT_EQ(machine::AudioFrameTime(tone.src, 0), machine::Now());
  // 45 us a frame from here on, exactly.
  EXPECT_EQ(machine::AudioFrameTime(tone.src, 100000),
            machine::Now() + 45 * machine::kPsPerSecond / 10);
  machine::SpendTime(machine::kPsPerSecond / 4);
  machine::SoundHardwareFlush();
  EXPECT_EQ(host.pcm.size() / 2, FramesDueBy(machine::Now()));
  // The tone goes on at the same pitch on both sides of the change.
  EXPECT_NEAR(PeakFrequency(host.Channel(0, 1000, 11000), 48000, 400, 600), 500.0, 0.2);
  EXPECT_NEAR(PeakFrequency(host.Channel(0, 13000, 23000), 48000, 400, 600), 500.0, 0.2);
  machine::SetSink(nullptr);
}

}  // namespace
