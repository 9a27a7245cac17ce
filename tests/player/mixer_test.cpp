// The mixer and the output: half sizes, stepping, multipliers, loop and end
// within a tick, a period of 0, the six converters, BufferDone's halves and
// busy flag, and OutputBuffer's place within one 64 KB page.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "machine/memory.h"
#include "machine/runtime.h"
#include "player/mix_stretch.h"
#include "player_fixture.h"

using testmod::ModuleBuilder;
using testmod::SampleSpec;

namespace {

class MixerTest : public PlayerFixture {
 protected:
  // One channel set up by hand on sample 1 of a loaded module.
  void StartChannel(int ch, uint16_t period, uint8_t volume) {
    ChannelState& c = Ch(ch);
    const SampleRecord& s = Song.Samples[0];
    c.active = 1;
    c.period = period;
    c.volume = volume;
    c.sample = 1;
    c.data = s.data;
    c.looped = s.loop_end != 0;
    c.loop_start = uint16_t(s.loop_start);
    c.end = uint16_t(c.looped ? s.loop_end : s.length);
  }
  static uint8_t* Out() { return machine::MemPtr(OutputBuffer); }
};

struct HalfCase {
  uint16_t rate;
  uint8_t stereo, sixteen;
  uint16_t frames, bytes;
};

TEST_F(MixerTest, HalfSizes) {
  const HalfCase cases[] = {
      {45454, 1, 1, 909, 3636},  // Sound Blaster 16
      {22222, 1, 0, 444, 888},   // Sound Blaster Pro
      {45454, 0, 0, 909, 909},   // Sound Blaster 2.01
      {18078, 0, 0, 361, 361},   // PC speaker
      {45454, 0, 1, 909, 1818},
  };
  for (const HalfCase& c : cases) {
    MixRate = c.rate;
    Stereo = c.stereo;
    SixteenBit = c.sixteen;
    OutputSetup();
    EXPECT_EQ(FramesPerTick, c.frames) << c.rate;
    EXPECT_EQ(HalfBytes, c.bytes) << c.rate;
    for (int i = 0; i < 2 * c.bytes; ++i) ASSERT_EQ(Out()[i], c.sixteen ? 0x00 : 0x80) << i;
    OutputRelease();
  }
}

TEST_F(MixerTest, MasterLevelsFollowTheChannelsAndTheFormat) {
  struct Case {
    int channels;
    uint8_t stereo;
    uint16_t master;
  };
  const Case cases[] = {{4, 0, 256}, {4, 1, 512}, {8, 0, 128}, {8, 1, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, stereo " << int(c.stereo));
    Stereo = c.stereo;
    Play(ModuleBuilder(c.channels, c.channels == 4 ? "M.K." : "8CHN"));
    EXPECT_EQ(Song.MasterLeft, c.master);
    EXPECT_EQ(Song.MasterRight, c.master);
    OutputRelease();
    SongFree(Song);
  }
  output_ = loaded_ = false;
}

TEST_F(MixerTest, StepFromStepBaseAndPeriod) {
  Play(ModuleBuilder().Sample(1, 2000));
  EXPECT_EQ(StepBase, 20160u);
  StartChannel(1, 428, 64);  // step 47: 47/256 of a byte per frame
  MixChannel(1, kSideLeft);
  // 909 frames x 47 = 42723 = 166 bytes and 227/256.
  EXPECT_EQ(Ch(1).position, 166);
  EXPECT_EQ(Ch(1).fraction, 227);
  EXPECT_EQ(Ch(1).active, 1);
}

struct MultiplierCase {
  uint8_t stereo;
  int8_t sample;
  int16_t sum;
};

TEST_F(MixerTest, MultiplierFromVolumeAndMasterLevel) {
  const MultiplierCase cases[] = {
      {0, -128, -8192}, {0, 127, 8128}, {1, 127, 16256}, {1, -128, -16384}};
  for (const MultiplierCase& c : cases) {
    Stereo = c.stereo;
    SampleSpec s;
    s.length_words = 100;
    s.data.assign(200, c.sample);
    Play(ModuleBuilder().Sample(1, s));
    StartChannel(2, 428, 64);
    std::memset(MixBuffer, 0, sizeof MixBuffer);
    MixChannel(2, kSideRight);
    EXPECT_EQ(MixBuffer[0][1], c.sum) << int(c.stereo) << " " << int(c.sample);
    EXPECT_EQ(MixBuffer[0][0], 0);
    OutputRelease();
    SongFree(Song);
  }
  output_ = loaded_ = false;
}

// Every channel at full scale on every channel count: in stereo each side
// sums its own channels, and no side passes 16 bits (three channels put two
// on the right, which the levels from 1024 div 3, doubled, let wrap).
TEST_F(MixerTest, StereoSidesHoldEveryChannelCountAtFullScale) {
  Stereo = 1;
  for (int8_t value : {int8_t{-128}, int8_t{127}}) {
    for (int channels = 1; channels <= 32; ++channels) {
      SCOPED_TRACE(testing::Message() << channels << " channels, sample " << int(value));
      SampleSpec s;
      s.length_words = 1000;
      s.data.assign(2000, value);
      ModuleBuilder m(channels, channels < 10 ? std::to_string(channels) + "CHN"
                                              : std::to_string(channels) + "CH");
      m.Sample(1, s);
      for (int ch = 0; ch < channels; ++ch) m.Note(0, 0, ch, 428, 1);
      Play(m);
      PlayerTick();
      int expected[2] = {0, 0};
      for (int ch = 0; ch < channels; ++ch) {
        const bool left = ch % 4 == 0 || ch % 4 == 3;
        expected[left ? 0 : 1] += value * (64 * Song.MasterLeft / 256);
      }
      for (int side = 0; side < 2; ++side) {
        ASSERT_GE(expected[side], -32768);
        ASSERT_LE(expected[side], 32767);
        EXPECT_EQ(MixBuffer[0][side], expected[side]);
      }
      if (channels == 4) {
        EXPECT_EQ(Song.MasterLeft, 512) << "the four-channel levels stay";
      }
      OutputRelease();
      SongFree(Song);
    }
  }
  output_ = loaded_ = false;
}

TEST_F(MixerTest, SampleEndingMidTickStopsTheChannel) {
  SampleSpec s;
  s.length_words = 50;  // 100 bytes, no loop
  s.data.assign(100, 1);
  Play(ModuleBuilder().Sample(1, s));
  StartChannel(1, 79, 64);  // step 20160 / 79 = 255: one byte per frame less 1/256
  Ch(1).position = 90;
  std::memset(MixBuffer, 0, sizeof MixBuffer);
  MixChannel(1, kSideLeft);
  // Bytes 90 to 99 take 10 frames and a bit; then nothing.
  for (int f = 0; f < 10; ++f) EXPECT_EQ(MixBuffer[f][0], 64) << f;
  for (int f = 11; f < FramesPerTick; ++f) ASSERT_EQ(MixBuffer[f][0], 0) << f;
  EXPECT_EQ(Ch(1).active, 0);
  EXPECT_EQ(Ch(1).position, 90) << "position not stored";

  // The next tick mixes nothing of it.
  PlayerTick();
  for (int f = 0; f < FramesPerTick; ++f) ASSERT_EQ(MixBuffer[f][0], 0) << f;
}

TEST_F(MixerTest, LoopedSampleContinuesFromTheLoopStartInTheSameFrame) {
  SampleSpec s;
  s.length_words = 10;  // bytes 0..19, looping over 10..19
  s.loop_start_words = 5;
  s.loop_length_words = 5;
  for (int i = 0; i < 20; ++i) s.data.push_back(int8_t(i));
  Play(ModuleBuilder().Sample(1, s));
  StartChannel(1, 78, 1);  // step 20160 / 78 = 258: 1 byte and 2/256 per frame
  Ch(1).position = 17;
  std::memset(MixBuffer, 0, sizeof MixBuffer);
  MixChannel(1, kSideLeft);
  // multiplier 1 x 256 / 256 = 1: each frame holds the byte it read.
  const int want[] = {17, 18, 19, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 10};
  for (size_t f = 0; f < std::size(want); ++f) EXPECT_EQ(MixBuffer[f][0], want[f]) << f;
  EXPECT_EQ(Ch(1).active, 1);
}

TEST_F(MixerTest, PeriodZeroIsSilentAndHoldsItsPlace) {
  Play(ModuleBuilder().Sample(1, 2000));
  StartChannel(1, 0, 64);
  Ch(1).position = 55;
  Ch(1).fraction = 9;
  std::memset(MixBuffer, 0, sizeof MixBuffer);
  MixChannel(1, kSideLeft);
  for (int f = 0; f < FramesPerTick; ++f) ASSERT_EQ(MixBuffer[f][0], 0);
  EXPECT_EQ(Ch(1).active, 1);
  EXPECT_EQ(Ch(1).position, 55);
  EXPECT_EQ(Ch(1).fraction, 9);
}

// Every form of the stretch against the plain one on random stretches:
// steps around the vector forms' limit of 512, counts that leave groups and
// single frames over, ends just after the last byte read (a form that reads
// too far reads outside the bytes, which the sanitizer build reports).
TEST(MixStretchForms, EveryFormMatchesThePlainOneOnRandomStretches) {
  const std::vector<MixStretchForm> forms = MixStretches();
  ASSERT_EQ(forms.front().run, &MixStretchPlain);
  std::mt19937 rng(77);
  auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
  std::vector<int8_t> pool(0x40000);
  for (int8_t& byte : pool) byte = int8_t(rng());
  for (int round = 0; round < 3000; ++round) {
    MixStretch s{};
    const uint32_t steps[] = {below(513), 512, 513, below(0x10000), 0};
    s.step = steps[below(5)];
    s.count = int(below(kMixFrames + 1));
    s.side = int(below(2));
    s.multiplier = int(below(1025));
    s.at = below(0x8000);
    const uint32_t last = s.count ? (s.at + uint32_t(s.count - 1) * s.step) >> 8 : 0;
    s.end = last + 1 + below(20);
    const std::vector<int8_t> data(pool.begin(), pool.begin() + s.end);
    s.data = data.data();
    int16_t start[kMixFrames][2], want[kMixFrames][2], got[kMixFrames][2];
    for (auto& frame : start) frame[0] = int16_t(rng()), frame[1] = int16_t(rng());
    std::memcpy(want, start, sizeof start);
    s.frame = want;
    MixStretchPlain(s);
    for (const MixStretchForm& form : forms) {
      std::memcpy(got, start, sizeof start);
      s.frame = got;
      form.run(s);
      ASSERT_EQ(std::memcmp(got, want, sizeof got), 0)
          << form.name << ", round " << round << ": step " << s.step << ", " << s.count
          << " frames from " << s.at << ", side " << s.side;
    }
  }
}

// MixRuns, the frame loop that MixChannel runs, against MixFrames, the loop
// as defined, on random voices: ends and loops inside a tick (many of them in
// short samples), positions at and past the end, a restart at or past the
// end, steps from 0 to FFFFh, every multiplier and side, and sums that wrap.
TEST(MixFrameLoop, RunsMatchTheFrameByFrameLoopOnRandomVoices) {
  std::mt19937 rng(2024);
  auto below = [&](uint32_t n) { return n == 0 ? 0 : uint32_t(rng() % n); };
  std::vector<int8_t> pool(65536 + 128);
  for (int8_t& byte : pool) byte = int8_t(rng());
  for (int round = 0; round < 8000; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const uint32_t end = round % 4 == 0 ? below(65536) : round % 4 == 1 ? below(40) : below(3000);
    const bool degenerate = round % 50 == 0;  // a loop start at or past the end
    const uint32_t loop_start = degenerate ? end + below(3) : below(end);
    // The bytes a voice can read: before its end, and its loop start.
    const auto from = pool.begin() + below(64);
    const std::vector<int8_t> data(from, from + std::max(end, loop_start + 1));
    MixVoice voice{};
    voice.data = data.data();
    voice.end = end;
    voice.loop_start = loop_start;
    voice.looped = rng() % 4 != 0;
    voice.position = rng() % 8 == 0 ? end + below(300) : below(end + 1);
    voice.fraction = below(256);
    const uint32_t kinds[] = {0, below(256), 20 + below(600), below(0x10000), 0xFFFF};
    voice.step = kinds[below(5)];
    voice.multiplier = int(below(257));
    const auto side = MixSide(below(2));
    const int frames = int(below(kMixFrames + 1));

    int16_t start[kMixFrames][2];
    for (auto& frame : start) frame[0] = int16_t(rng()), frame[1] = int16_t(rng());
    MixVoice want = voice, got = voice;
    std::memcpy(MixBuffer, start, sizeof MixBuffer);
    MixFrames(want, side, frames);
    int16_t want_sums[kMixFrames][2];
    std::memcpy(want_sums, MixBuffer, sizeof MixBuffer);
    std::memcpy(MixBuffer, start, sizeof MixBuffer);
    MixRuns(got, side, frames);
    ASSERT_EQ(std::memcmp(MixBuffer, want_sums, sizeof MixBuffer), 0)
        << "end " << end << ", loop " << voice.looped << " from " << loop_start << ", at "
        << voice.position << "+" << voice.fraction << "/256, step " << voice.step << ", " << frames
        << " frames";
    ASSERT_EQ(got.position, want.position);
    ASSERT_EQ(got.fraction, want.fraction);
    ASSERT_EQ(got.ended, want.ended);
    ASSERT_EQ(got.mixed, want.mixed);
  }
}

struct ConverterCase {
  uint8_t sixteen, stereo, cross;
  void (*want_converter)();
  int16_t l, r;
  std::vector<uint8_t> bytes;  // of frame 0
};

TEST_F(MixerTest, Converters) {
  const ConverterCase cases[] = {
      {0, 0, 0, Convert8Mono, 200, 56, {0x81}},  // L + R = 256
      {0, 0, 1, Convert8Mono, -200, -56, {0x7F}},
      {0, 1, 0, Convert8Stereo, 0x1234, -0x1234, {0x92, 0x6D}},
      {0, 1, 1, Convert8Cross, 0x4000, 0, {0xB0, 0x90}},     // 3000h and 1000h
      {1, 0, 0, Convert16Mono, 30000, 10000, {0x40, 0x9C}},  // wraps to -25536
      {1, 1, 0, Convert16Stereo, 1000, -2, {0xE8, 0x03, 0xFE, 0xFF}},
      {1, 1, 1, Convert16Cross, 1000, 0, {0xEE, 0x02, 0xFA, 0x00}},   // 750, 250
      {1, 1, 1, Convert16Cross, -1000, 0, {0x12, 0xFD, 0x06, 0xFF}},  // -750, -250
      {1, 1, 1, Convert16Cross, -1001, 0, {0x12, 0xFD, 0x05, 0xFF}},  // sar: -751 and -251
  };
  for (const ConverterCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << int(c.sixteen) << int(c.stereo) << int(c.cross) << " " << c.l << "," << c.r);
    SixteenBit = c.sixteen;
    Stereo = c.stereo;
    CrossFeed = c.cross;
    OutputSetup();
    EXPECT_EQ(Converter, c.want_converter);
    for (int f = 0; f < FramesPerTick; ++f) {
      MixBuffer[f][0] = f == 0 ? c.l : 0;
      MixBuffer[f][1] = f == 0 ? c.r : 0;
    }
    std::memset(Out(), 0x55, 2 * HalfBytes);
    Converter();
    for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(Out()[i], c.bytes[i]) << i;
    // Exactly one half is written, silence after frame 0.
    const uint8_t silence = c.sixteen ? 0x00 : 0x80;
    for (int i = int(c.bytes.size()); i < HalfBytes; ++i) ASSERT_EQ(Out()[i], silence) << i;
    EXPECT_EQ(Out()[HalfBytes], 0x55);
    OutputRelease();
  }
}

TEST_F(MixerTest, BufferDoneWritesTheHalvesInTurnAndTicks) {
  SampleSpec s;
  s.length_words = 4000;
  s.loop_length_words = 4000;
  s.data.assign(8000, 100);
  Play(ModuleBuilder().Sample(1, s).Note(0, 0, 0, 428, 1));
  // Call 1 converts the silence set up before playback and runs tick 1;
  // call 2 converts tick 1 into the second half; call 3 the first again.
  BufferDone();
  EXPECT_EQ(SongRow(), 1);
  EXPECT_EQ(Out()[0], 0x80);
  EXPECT_EQ(OutputHalf.off, OutputBuffer.off + HalfBytes);
  BufferDone();
  EXPECT_EQ(Out()[HalfBytes], uint8_t((100 * 64 * 256 / 256) >> 8 ^ 0x80));
  EXPECT_EQ(OutputHalf.off, OutputBuffer.off);
  std::memset(Out(), 0, HalfBytes);
  BufferDone();
  EXPECT_EQ(Out()[0], Out()[HalfBytes]);
  EXPECT_EQ(OutputHalf.off, OutputBuffer.off + HalfBytes);

  // A call while a tick is running converts and flips but runs no tick.
  const uint8_t countdown = Song.TickCountdown;
  TickBusy = 1;
  BufferDone();
  EXPECT_EQ(Song.TickCountdown, countdown);
  EXPECT_EQ(OutputHalf.off, OutputBuffer.off);
  TickBusy = 0;
}

TEST_F(MixerTest, OutputBufferStaysInsideOne64KPage) {
  MixRate = 45454;
  Stereo = SixteenBit = 1;
  // A filler block puts the next allocation 256 bytes below a page boundary.
  const FarPtr first = GetMem(16);
  const uint32_t to_boundary = 0x10000 - (first.linear() & 0xFFFF);
  FreeMem(first, 16);
  const uint32_t filler_size = to_boundary - 256;
  const FarPtr filler = GetMem(filler_size);
  OutputSetup();
  const uint32_t start = OutputBuffer.linear();
  EXPECT_EQ(OutputAllocation.linear(), filler.linear() + ((filler_size + 15) & ~15u));
  EXPECT_EQ(start, OutputAllocation.linear() + 2u * HalfBytes);
  EXPECT_EQ(start >> 16, (start + 2u * HalfBytes - 1) >> 16);
  OutputRelease();
  FreeMem(filler, filler_size);

  // Far from a boundary the buffer is the allocation itself.
  OutputSetup();
  EXPECT_EQ(OutputBuffer, OutputAllocation);
  OutputRelease();
}

}  // namespace
