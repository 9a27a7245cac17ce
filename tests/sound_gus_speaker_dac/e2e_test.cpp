// End to end through playback on the UltraSound, PC speaker and
// printer-port DAC machines: SoundStart finds the device, the embedded module
// plays for more than a minute, no interrupt is lost, and the sound that
// reaches the host follows the software mixer's render of the same ticks
// (loudness envelope, onsets, semitone spectra). With HAZELOOP_E2E_DIR set,
// the renders are written there as WAV files; HAZELOOP_E2E_CPU names another
// CPU model (386sx-16 for the slowest).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "machine/audio_bus.h"
#include "machine/bios.h"
#include "machine/clock.h"
#include "machine/cpu.h"
#include "machine/devices/pit.h"
#include "machine/machine.h"
#include "machine/runtime.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/playback.h"
#include "player/player.h"
#include "player/song.h"
#include "sound/gus_driver.h"
#include "sound/sb_driver.h"
#include "support/music_compare.h"
#include "support/sound_test_util.h"

namespace {

constexpr double kPlaySeconds = 65;

struct Position {
  uint8_t order, row, countdown;
  bool operator==(const Position&) const = default;
};

Position SongPosition() {
  return Position{SongOrder(), SongRow(), Song.TickCountdown};
}

// The software mixer's render of `ticks` ticks at mix_rate, mono (left plus
// right), with each tick stretched to last tick_seconds, at 48 kHz; `end` is
// the song position after them.
std::vector<double> ReferenceRender(uint16_t mix_rate, uint64_t ticks, double tick_seconds,
                                    Position& end) {
  machine::ProgramLoad(machine::MachineConfig{});
  Device = kDeviceSoundBlaster;
  MixRate = mix_rate;
  Stereo = SixteenBit = CrossFeed = 0;
  SongReset(Song);
  LoadModule(Song);
  EXPECT_EQ(LoadError, 0);
  SongRewind(Song);
  ChannelsReset();
  OutputSetup();
  std::vector<double> mono;
  for (uint64_t k = 0; k < ticks; ++k) {
    PlayerTick();
    for (int f = 0; f < FramesPerTick; ++f)
      mono.push_back((MixBuffer[f][0] + MixBuffer[f][1]) / 65536.0);
  }
  end = SongPosition();
  OutputRelease();
  SongFree(Song);
  return music::To48k(mono, mix_rate, tick_seconds * mix_rate / FramesPerTick);
}

// The host's sound from time `from` on, mono.
std::vector<double> MonoFrom(const AudioCapture& c, double from) {
  std::vector<double> out;
  for (size_t f = size_t(from * music::kRate); f < c.pcm.size() / 2; ++f)
    out.push_back((c.pcm[2 * f] + c.pcm[2 * f + 1]) / 65536.0);
  return out;
}

void Keep(const std::string& name, const std::vector<double>& x) {
  if (const char* dir = std::getenv("HAZELOOP_E2E_DIR"))
    music::WriteWav(std::string(dir) + "/" + name + ".wav", x, 48000);
}

// Runs the machine for `seconds` of virtual time from now (interrupt
// routines included).
void RunFor(double seconds) {
  const machine::VTime end = machine::Now() + machine::VTime(seconds * 1e12);
  while (machine::Now() < end)
    machine::SpendTime(std::min(end - machine::Now(), machine::kPsPerSecond / 10));
}

struct PathCase {
  const char* setup;       // the machine's sound set-up
  uint8_t device;          // what detection has to find
  uint16_t mix_rate;       // the rate it plays (0: the card mixes)
  double coupling_hz = 0;  // the device's own first-order high-pass (0: none)
};

// A first-order high-pass at hz, as a device's output coupling passes x.
std::vector<double> Coupled(std::vector<double> x, double hz) {
  if (hz <= 0) return x;
  const double rc = 1 / (2 * M_PI * hz), a = rc / (rc + 1.0 / music::kRate);
  double px = 0, py = 0;
  for (double& v : x) {
    py = a * (py + v - px);
    px = v;
    v = py;
  }
  return x;
}

class EndToEnd : public ::testing::TestWithParam<PathCase> {};

TEST_P(EndToEnd, TheModulePlaysAMinuteWithNoInterruptLostAndFollowsTheMixer) {
  const PathCase& p = GetParam();
  machine::MachineConfig config;
  config.sound.name = p.setup;
  if (const char* cpu = std::getenv("HAZELOOP_E2E_CPU")) config.cpu = machine::FindCpuModel(cpu);
  machine::ProgramLoad(config);
  DacBuild = std::string_view(p.setup) == "lpt";  // the program built for the DAC
  AudioCapture capture;
  machine::SetSink(&capture);

  SoundStart();
  ASSERT_EQ(Device, p.device);
  const double start = double(machine::Now()) / 1e12;
  const uint64_t edges = machine::PitChannel0Edges();
  const uint32_t bios = machine::BiosTicks();
  const uint16_t half = HalfBytes;
  if (p.mix_rate) {
    EXPECT_EQ(MixRate, p.mix_rate);
  }
  RunFor(kPlaySeconds);
  const double elapsed = double(machine::Now()) / 1e12 - start;
  const uint64_t interrupts = machine::PitChannel0Edges() - edges;
  const uint32_t bios_ticks = machine::BiosTicks() - bios;
  const Position end = SongPosition();
  SoundStop();
  machine::AudioUpdate(true);
  machine::SetSink(nullptr);

  // Timer 0 runs at the driver's rate for the whole minute; each of its
  // interrupts is one tick (UltraSound) or one sample (speaker, DAC, one
  // tick per half buffer), so the song stands where exactly that many ticks
  // take it.
  const uint32_t divisor = p.device == kDeviceUltraSound ? 23863 : 1193180 / p.mix_rate;
  EXPECT_NEAR(double(interrupts), elapsed * 1193180.0 / divisor, 1);
  const uint64_t ticks = p.device == kDeviceUltraSound ? interrupts : interrupts / half;
  const double tick_seconds =
      (p.device == kDeviceUltraSound ? 1.0 : double(half)) * divisor / 1193180.0;
  if (p.device == kDeviceUltraSound) {
    // The BIOS clock keeps its own rate; the timer-driven drivers stop it.
    EXPECT_NEAR(double(bios_ticks), elapsed * 1193180.0 / 65536, 1.5);
  } else {
    EXPECT_EQ(bios_ticks, 0u);
  }
  Position ref_end{};
  // The speaker cannot play the bass its coupling removes: its reference is
  // the render as that coupling passes it.
  const std::vector<double> ref =
      Coupled(ReferenceRender(p.mix_rate ? p.mix_rate : 44100, ticks, tick_seconds, ref_end),
              p.coupling_hz);
  EXPECT_EQ(end, ref_end) << "ticks " << ticks;

  // The UltraSound's first tick comes one timer period after the start.
  const std::vector<double> out =
      MonoFrom(capture, start + (p.device == kDeviceUltraSound ? tick_seconds : 0));
  Keep(p.setup, out);
  Keep(std::string(p.setup) + "_reference", ref);
  const music::Comparison c = music::Compare(ref, out);
  std::printf("%s: %llu timer interrupts in %.3f s, %llu ticks; %s\n", p.setup,
              (unsigned long long)interrupts, elapsed, (unsigned long long)ticks,
              music::Describe(c).c_str());
  EXPECT_GT(c.envelope_r, 0.9);
  EXPECT_GT(c.worst_segment_r, 0.8);
  EXPECT_GT(c.onset_match, 0.9);
  // The strongest pitch alone is only reported: in chords of notes of about
  // equal strength it flips with small differences of the two renders'
  // spectral balance. The semitone spectra tell one semitone off at once
  // (r about 0.3 for the music shifted by one band).
  EXPECT_GT(c.spectrum_r, 0.9);
  // The double buffer puts two halves (40 ms) and the tick in front of the
  // software paths' sound.
  EXPECT_LT(std::abs(c.lag_ms), 100);
}

INSTANTIATE_TEST_SUITE_P(Paths, EndToEnd,
                         ::testing::Values(PathCase{"gus", kDeviceUltraSound, 0},
                                           PathCase{"speaker", kDeviceSpeaker, 18078, 120},
                                           PathCase{"lpt", kDeviceDac, 24350}),
                         [](const auto& param_info) {
                           return std::string(param_info.param.setup);
                         });

}  // namespace
