// The emulated GF1 heard through the audio bus: pitch from the frequency
// control, the volume law, pan, the line-output switch, one-shot voices and
// writes that land at their time.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machine/audio_bus.h"
#include "machine/clock.h"
#include "machine/devices/gf1.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/runtime.h"
#include "sound/gus_driver.h"
#include "sound/sample_record.h"
#include "support/sound_test_util.h"

namespace {

constexpr double kRate = 48000.0;

class GusSound : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::MachineConfig c;
    c.sound.name = "gus";
    c.sound.gus_base = 0x240;
    machine::ProgramLoad(c);
    machine::SetSink(&capture_);
    GusLineOut = line_out_;
    ASSERT_TRUE(GusDetect());
    GusReset();
  }
  void TearDown() override { machine::SetSink(nullptr); }

  // Uploads one sample: a looped sine cycle of `period` bytes, or a one-shot
  // burst of `length` bytes of it.
  void Upload(int period, int32_t length, bool looped) {
    FarPtr p = GetMem(uint32_t(length));
    data_ = reinterpret_cast<int8_t*>(machine::MemPtr(p));
    for (int32_t i = 0; i < length; ++i)
      data_[i] = int8_t(std::lround(127 * std::sin(2 * M_PI * double(i) / period)));
    record_ = SampleRecord{data_, length, 0, looped ? length : 0, 64};
    const ChannelLevel levels[4] = {{64, 0}, {0, 64}, {0, 0}, {0, 0}};
    GusLoadSamples(4, levels, 1, &record_);
  }

  void Play(uint8_t voice, uint8_t volume, uint16_t fc, uint8_t mode) {
    GusSelectVoice(voice);
    GusSetVolume(volume);
    GusSetFrequency(fc);
    GusSetSample(1);
    GusStartVoice(1, 0, mode);
  }

  // Runs to virtual time t and delivers everything up to it.
  void RunTo(double seconds) {
    machine::SpendTime(machine::VTime(seconds * 1e12) - machine::Now());
    machine::AudioUpdate(true);
  }

  AudioCapture capture_;
  bool line_out_ = true;
  SampleRecord record_{};
  int8_t* data_ = nullptr;
};

TEST_F(GusSound, AVoiceSoundsAtThePitchOfItsFrequencyControl) {
  Upload(64, 64, true);
  struct Case {
    uint16_t fc;
  };
  for (uint16_t fc : {uint16_t(194), uint16_t(1024), uint16_t(3000)}) {
    SCOPED_TRACE(fc);
    const double start = double(machine::Now()) / 1e12 + 0.05;
    Play(0, 64, fc, 0x08);
    RunTo(start + 0.4);
    // One cycle of 64 bytes per 64 x 1024 / fc frames at 44100 Hz.
    const double expected = fc / 1024.0 * 44100.0 / 64.0;
    const size_t from = size_t((start + 0.1) * kRate), to = size_t((start + 0.35) * kRate);
    const double f =
        PeakFrequency(capture_.Channel(0, from, to), kRate, expected * 0.9, expected * 1.1);
    EXPECT_NEAR(f, expected, 0.5);
  }
}

TEST_F(GusSound, VolumeFollowsTheChipsLawAndPanSplitsLinearly) {
  Upload(64, 64, true);
  Play(0, 64, 1024, 0x08);  // voice 0: pan 4
  RunTo(0.5);
  const std::vector<double> l64 = capture_.Channel(0, 12000, 24000);
  const std::vector<double> r64 = capture_.Channel(1, 12000, 24000);
  GusSelectVoice(0);
  GusSetVolume(32);
  RunTo(1.0);
  const std::vector<double> l32 = capture_.Channel(0, 36000, 48000);
  // EFF0h: (1 + 255/256) x 2^-2 of the sine's 127/128, 11/15 of it left.
  const double expected = 127.0 / 128.0 * (1 + 255.0 / 256) / 4 * 11.0 / 15.0 / std::sqrt(2.0);
  EXPECT_NEAR(Rms(l64), expected, expected * 0.01);
  EXPECT_NEAR(Rms(l64) / Rms(r64), 11.0 / 4.0, 0.02);
  // DFF0h is one exponent step, 6.02 dB, below EFF0h.
  EXPECT_NEAR(20 * std::log10(Rms(l64) / Rms(l32)), 6.02, 0.05);
}

TEST_F(GusSound, AOneShotVoiceStopsAtItsEndAndParksThere) {
  Upload(64, 6400, false);  // 100 cycles
  const double start = double(machine::Now()) / 1e12;
  Play(1, 64, 1024, 0x00);  // voice 1: pan 11
  RunTo(0.5);
  // 6400 samples at one per frame of 44100 Hz: 145 ms of sound.
  const std::vector<double> r = capture_.Channel(1);
  size_t last = 0;
  for (size_t i = 0; i < r.size(); ++i)
    if (std::abs(r[i]) > 0.01) last = i;
  EXPECT_NEAR(double(last) / kRate - start, 6400.0 / 44100.0, 0.002);
  PortOut(GusPorts.voice_select, 1);
  PortOut(GusPorts.register_select, 0x80);
  EXPECT_EQ(PortIn(GusPorts.data_high) & 0x01, 0x01);
  PortOut(GusPorts.register_select, 0x8A);
  EXPECT_EQ(PortInW(GusPorts.data_word), 6400 >> 7);
}

TEST_F(GusSound, AWriteLandsAtItsVirtualTime) {
  Upload(64, 64, true);
  RunTo(0.1);
  Play(0, 64, 1024, 0x08);
  RunTo(0.3);
  const std::vector<double> l = capture_.Channel(0);
  size_t first = 0;
  while (first < l.size() && std::abs(l[first]) < 0.02) ++first;
  EXPECT_NEAR(double(first) / kRate, 0.1, 0.0005);
}

TEST_F(GusSound, TheResetRegisterGatesTheDacAndStopsEveryVoice) {
  Upload(64, 64, true);
  Play(0, 64, 1024, 0x08);
  auto write_reset = [](uint8_t v) {
    PortOut(GusPorts.register_select, 0x4C);
    PortOut(GusPorts.data_high, v);
  };
  RunTo(0.2);
  write_reset(0x01);  // running, DAC off
  RunTo(0.4);
  write_reset(0x07);
  RunTo(0.6);
  write_reset(0x00);  // held in reset
  RunTo(0.8);
  const double on = Rms(capture_.Channel(0, 4800, 9600));
  EXPECT_GT(on, 0.1);
  EXPECT_EQ(Rms(capture_.Channel(0, 10600, 19000)), 0.0);
  EXPECT_NEAR(Rms(capture_.Channel(0, 20000, 28000)), on, on * 0.01);
  EXPECT_EQ(Rms(capture_.Channel(0, 29800, 38000)), 0.0);
  write_reset(0x01);
  PortOut(GusPorts.voice_select, 0);
  PortOut(GusPorts.register_select, 0x80);
  EXPECT_EQ(PortIn(GusPorts.data_high) & 0x03, 0x03);
}

TEST_F(GusSound, AVolumeRampClimbsToItsEndAndStops) {
  auto write8 = [](uint8_t reg, uint8_t v) {
    PortOut(GusPorts.register_select, reg);
    PortOut(GusPorts.data_high, v);
  };
  auto read16 = [](uint8_t reg) {
    PortOut(GusPorts.register_select, reg);
    return PortInW(GusPorts.data_word);
  };
  GusSelectVoice(5);
  write8(0x07, 0x10);  // ramp from 100h
  write8(0x08, 0xE0);  // to E00h
  write8(0x06, 0x41);  // one step of 1 every 8 frames
  PortOut(GusPorts.register_select, 0x09);
  PortOutW(GusPorts.data_word, 0x1000);
  write8(0x0D, 0x00);  // ramp up
  const double t0 = double(machine::Now()) / 1e12;
  // D00h steps of one, each 8 frames at 44100 Hz: 0.604 s.
  RunTo(t0 + 0.3);
  EXPECT_NEAR(read16(0x89) >> 4, 0x100 + 0.3 * 44100 / 8, 2);
  RunTo(t0 + 0.7);
  EXPECT_EQ(read16(0x89) >> 4, 0xE00);
  PortOut(GusPorts.register_select, 0x8D);
  EXPECT_EQ(PortIn(GusPorts.data_high) & 0x01, 0x01);
}

class GusLineOutOff : public GusSound {
 protected:
  GusLineOutOff() { line_out_ = false; }
};

TEST_F(GusLineOutOff, TheCardIsSilentUntilTheMixControlEnablesTheLineOutput) {
  Upload(64, 64, true);
  Play(0, 64, 1024, 0x08);
  RunTo(0.2);
  EXPECT_EQ(Rms(capture_.Channel(0)), 0.0);
  PortOut(GusPorts.base, 0x00);
  RunTo(0.4);
  EXPECT_GT(Rms(capture_.Channel(0, size_t(0.25 * kRate))), 0.1);
}

}  // namespace
