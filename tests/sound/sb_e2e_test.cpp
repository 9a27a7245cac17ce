// End to end on every Sound Blaster model: a module plays for more than a
// minute through playback, the driver and the emulated card, no
// interrupt is lost, and the bytes the DSP took from DMA are, after the
// three halves of silence before the first tick, exactly hazeloop-mod's
// render of the same module in the same format. The host's sound is then
// held to those bytes (the level of every 10 ms window, no dropouts). With
// HAZELOOP_E2E_DIR set, the host's sound is written there as WAV files.
#include <gtest/gtest.h>
#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/audio_bus.h"
#include "machine/clock.h"
#include "machine/devices/sb_dsp.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "mod_tool/render.h"
#include "output/wav_file.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/module_builder.h"
#include "player/module_image.h"
#include "player/playback.h"
#include "sound/gus_driver.h"
#include "sound/sb_driver.h"
#include "support/music_compare.h"
#include "support/sound_test_util.h"

namespace {

constexpr double kPlaySeconds = 61;

struct Model {
  const char* setup;
  modtool::Format format;  // what playback chooses for it
  double frame_rate;       // frames the card plays per second
  double filter_hz = 0;    // the output low-pass that cannot be switched off (0: none)
};

const Model kModels[] = {
    {"sb16", {45454, 16, modtool::Mix::kCross}, 1e6 / 22},
    {"sbpro", {22222, 8, modtool::Mix::kCross}, 1e6 / 44},  // 45454 bytes a second
    {"sb2", {45454, 8, modtool::Mix::kMono}, 1e6 / 22, 4800},
    {"sb200", {22222, 8, modtool::Mix::kMono}, 1e6 / 45, 4800},
    {"sb1", {22222, 8, modtool::Mix::kMono}, 1e6 / 45, 3800},
};

// A small module: four channels, two patterns, looped and one-shot
// samples, notes, a volume slide, an arpeggio, a speed change.
std::vector<uint8_t> SmallModule() {
  testmod::ModuleBuilder b;
  testmod::SampleSpec square, saw, hit;
  square.length_words = 32;
  square.loop_start_words = 0;
  square.loop_length_words = 32;
  for (int i = 0; i < 64; ++i) square.data.push_back(int8_t(i < 32 ? 90 : -90));
  saw.length_words = 50;
  saw.loop_start_words = 0;
  saw.loop_length_words = 50;
  saw.volume = 48;
  for (int i = 0; i < 100; ++i) saw.data.push_back(int8_t(i * 255 / 99 - 128));
  hit.length_words = 1500;
  for (int i = 0; i < 3000; ++i)
    hit.data.push_back(int8_t(
        std::lround(120.0 * std::exp(-i / 600.0) * std::sin(i * 0.9 + std::sin(i * 0.031) * 3))));
  b.Sample(1, square).Sample(2, saw).Sample(3, hit).Orders({0, 1, 0, 1});
  const uint16_t scale[8] = {428, 381, 339, 320, 285, 254, 226, 214};
  for (int p = 0; p < 2; ++p) {
    for (int row = 0; row < 64; row += 4) {
      b.Note(p, row, 0, scale[(row / 4 + p * 3) % 8], 1, row % 16 == 8 ? 0xA : 0, 0x02);
      if (row % 8 == 0) b.Note(p, row, 1, uint16_t(scale[(row / 8) % 8] * 2), 2, 0x0, 0x37);
      if (row % 16 == 0) b.Note(p, row, 2, 254, 3);
    }
    b.Note(p, 2, 3, 160, 2, 0xC, 20);
  }
  b.Effect(1, 32, 3, 0xF, 5);
  return b.Bytes();
}

struct Collect : modtool::PcmSink {
  void Pcm(const uint8_t* bytes, size_t count) override {
    data.insert(data.end(), bytes, bytes + count);
  }
  std::vector<uint8_t> data;
};

std::vector<uint8_t> ToolRender(const std::vector<uint8_t>& module, const modtool::Format& f,
                                double seconds) {
  modtool::LoadSong(modtool::ModuleSource{"test", module}, f);
  Collect sink;
  modtool::RenderStop stop;
  stop.seconds = seconds;
  modtool::RenderSong(f, stop, sink, nullptr);
  return sink.data;
}

// The DSP's bytes as the DAC's mono level at each tick of its clock: with
// hold_after, the level is held one tick longer after each such many bytes
// (DSP 1.xx between blocks); with alternate, the bytes go left and right in
// turn and each side holds its value between (the SB Pro's stereo).
std::vector<double> Levels(const std::vector<uint8_t>& bytes, const modtool::Format& f,
                           size_t hold_after, bool alternate) {
  std::vector<double> mono;
  if (f.bits == 16) {
    const int ch = f.channels();
    for (size_t i = 0; i + 2 * ch <= bytes.size(); i += 2 * ch) {
      double s = 0;
      for (int c = 0; c < ch; ++c) s += int16_t(bytes[i + 2 * c] | bytes[i + 2 * c + 1] << 8);
      mono.push_back(s / 32768.0 / ch);
    }
    return mono;
  }
  double side[2] = {0, 0};
  for (size_t i = 0; i < bytes.size(); ++i) {
    const double level = (bytes[i] - 128) / 128.0;
    if (alternate)
      side[i & 1] = level;
    else
      side[0] = side[1] = level;
    mono.push_back((side[0] + side[1]) / 2);
    if (hold_after && (i + 1) % hold_after == 0) mono.push_back(mono.back());
  }
  return mono;
}

// x through a second-order Butterworth low-pass at hz (bilinear, at rate).
std::vector<double> LowPassed(std::vector<double> x, double hz, double rate) {
  if (hz <= 0) return x;
  const double k = std::tan(M_PI * hz / rate), q = M_SQRT1_2;
  const double norm = 1 / (1 + k / q + k * k);
  const double b0 = k * k * norm, b1 = 2 * b0, a1 = 2 * (k * k - 1) * norm;
  const double a2 = (1 - k / q + k * k) * norm;
  double z1 = 0, z2 = 0;
  for (double& v : x) {
    const double y = b0 * v + z1;
    z1 = b1 * v - a1 * y + z2;
    z2 = b0 * v - a2 * y;
    v = y;
  }
  return x;
}

// x at `rate` as 48 kHz, band-limited (one pass of libsoxr, apart from
// the audio bus's streaming use of it).
std::vector<double> Resampled(const std::vector<double>& x, double rate) {
  std::vector<float> in(x.begin(), x.end());
  std::vector<float> out(size_t(double(x.size()) * 48000 / rate) + 16);
  size_t done = 0;
  soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  soxr_oneshot(rate, 48000, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done,
               nullptr, &q, nullptr);
  return std::vector<double>(out.begin(), out.begin() + std::ptrdiff_t(done));
}

std::vector<double> HostMono(const AudioCapture& c) {
  std::vector<double> out;
  for (size_t f = 0; f < c.pcm.size() / 2; ++f)
    out.push_back((c.pcm[2 * f] + c.pcm[2 * f + 1]) / 65536.0);
  return out;
}

void WriteStereoWav(const std::string& path, const std::vector<int16_t>& pcm) {
  host::WavFile wav;
  wav.Open(path, host::WavFormat{48000, 2, 16});
  wav.Write(pcm.data(), pcm.size() / 2);
  wav.Finish();
}

class SbEndToEnd : public ::testing::TestWithParam<Model> {};

void PlayAndCompare(const Model& m, const std::vector<uint8_t>& module, const std::string& tag) {
  const std::vector<uint8_t> reference = ToolRender(module, m.format, kPlaySeconds + 1);

  AudioCapture host;
  machine::SetSink(&host);
  machine::MachineConfig config;
  config.sound.name = m.setup;
  machine::ProgramLoad(config);
  std::vector<uint8_t> dsp;
  DetectDevice();
  ASSERT_EQ(Device, kDeviceSoundBlaster);
  if (std::string(m.setup) == "sbpro") {
    // The output filter bypassed (mixer 0Eh bit 5), so that the host's sound
    // can be held to the bytes; the filter has its own test.
    machine::PortOut8(0x224, 0x0E);
    machine::PortOut8(0x225, 0x20);
  }
  SongReset(Song);
  LoadModule(Song, module.data(), uint32_t(module.size()));
  ASSERT_EQ(LoadError, 0);
  const machine::SbDspStats before = machine::SbDspGetStats();
  machine::SbDspCapture(&dsp);
  PlayerStart(Song);
  const machine::VTime start = machine::Now();
  while (machine::Now() - start < machine::VTime(kPlaySeconds * 1e12))
    machine::SpendTime(machine::kPsPerSecond / 10);
  const double elapsed = double(machine::Now() - start) / 1e12;
  const machine::SbDspStats after = machine::SbDspGetStats();
  SoundStop();
  machine::SbDspCapture(nullptr);
  machine::AudioUpdate(true);
  machine::SetSink(nullptr);

  // One interrupt per half, none lost; the halves come at the DSP's rate.
  const uint64_t blocks = after.blocks - before.blocks;
  EXPECT_EQ(after.lost, before.lost);
  EXPECT_EQ(after.interrupts - before.interrupts, blocks);
  // DSP 1.xx holds one tick between its single-cycle blocks.
  const double block_seconds = double(HalfBytes) / m.format.frame_bytes() / m.frame_rate +
                               (DspMajor == 1 ? 1 / m.frame_rate : 0);
  EXPECT_NEAR(double(blocks), elapsed / block_seconds, 1.5);

  // Three halves of silence (the two the output starts with, then the
  // empty mix of the first BufferDone), then the render, byte for byte.
  const size_t lead = 3 * size_t(HalfBytes);
  ASSERT_GT(dsp.size(), lead);
  const uint8_t silence = m.format.bits == 16 ? 0x00 : 0x80;
  for (size_t i = 0; i < lead; ++i) ASSERT_EQ(dsp[i], silence) << "byte " << i;
  const size_t n = std::min(dsp.size() - lead, reference.size());
  EXPECT_GE(double(n), 60.0 * m.frame_rate * m.format.frame_bytes());
  size_t first_difference = n;
  for (size_t i = 0; i < n; ++i)
    if (dsp[lead + i] != reference[i]) {
      first_difference = i;
      break;
    }
  EXPECT_EQ(first_difference, n) << "the card's bytes part from the render";

  // The host hears those bytes: per 10 ms window the same level, no window
  // missing. The reference is the bytes as levels from the moment the card
  // started (with DSP 1.xx's held tick between blocks), through the model's
  // output filter, at 48 kHz.
  const std::vector<double> out = HostMono(host);
  const double dac_rate = m.frame_rate * (DspMajor == 3 ? 2 : 1);
  const std::vector<double> ref =
      Resampled(LowPassed(Levels(dsp, m.format, DspMajor == 1 ? HalfBytes : 0, DspMajor == 3),
                          m.filter_hz, dac_rate),
                dac_rate);
  // The card's first sample comes a little after the start (its commands
  // take the DSP's time): the lag of up to 1 ms that matches best.
  const size_t from = size_t(double(start) * 48e-9);
  size_t offset = from;
  double best = -1;
  for (size_t lag = 0; lag < 48; ++lag) {
    double dot = 0;
    for (size_t i = 96000; i < 144000 && from + lag + i < out.size() && i < ref.size(); ++i)
      dot += ref[i] * out[from + lag + i];
    if (dot > best) best = dot, offset = from + lag;
  }
  double worst = 0, sum = 0;
  int windows = 0, dropouts = 0;
  for (size_t w = 480 * 100; (w + 480) < ref.size() && offset + w + 480 < out.size(); w += 480) {
    const double r = 20 * std::log10(Rms({ref.begin() + w, ref.begin() + w + 480}) + 1e-9);
    const double o =
        20 * std::log10(Rms({out.begin() + offset + w, out.begin() + offset + w + 480}) + 1e-9);
    if (r < -40) continue;
    ++windows;
    sum += o - r;
    worst = std::max(worst, std::abs(o - r));
    if (o < r - 10) ++dropouts;
  }
  std::printf(
      "%s %s: %llu blocks in %.3f s; host level %+.2f dB on average, worst window %.2f dB "
      "off, over %d windows\n",
      m.setup, tag.c_str(), (unsigned long long)blocks, elapsed, sum / windows, worst, windows);
  EXPECT_GT(windows, 3000);
  EXPECT_EQ(dropouts, 0);
  EXPECT_NEAR(sum / windows, 0.0, 0.1);
  EXPECT_LT(worst, 0.5);
  if (const char* dir = std::getenv("HAZELOOP_E2E_DIR")) {
    WriteStereoWav(std::string(dir) + "/" + m.setup + "_" + tag + ".wav", host.pcm);
  }
}

TEST_P(SbEndToEnd, SmallModule) {
  PlayAndCompare(GetParam(), SmallModule(), "small");
}

TEST_P(SbEndToEnd, Soundtrack) {
  PlayAndCompare(GetParam(), std::vector<uint8_t>(ModuleImage, ModuleImage + ModuleImageSize),
                 "soundtrack");
}

INSTANTIATE_TEST_SUITE_P(Models, SbEndToEnd, ::testing::ValuesIn(kModels),
                         [](const auto& p) { return std::string(p.param.setup); });

}  // namespace
