// End to end on the UltraSound, PC speaker and printer-port DAC paths: the
// embedded module plays for more than a minute through driver and device,
// no interrupt is lost, and the sound that reaches the host follows the
// software mixer's render of the same ticks (loudness envelope, onsets,
// strongest pitch). With HAZELOOP_E2E_DIR set, the renders are written there
// as WAV files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/audio.h"
#include "machine/bios.h"
#include "machine/clock.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/pit.h"
#include "machine/runtime.h"
#include "music_compare.h"
#include "player/frontend.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/song.h"
#include "sound/dac.h"
#include "sound/gus.h"
#include "sound/speaker.h"
#include "sound_test_util.h"

namespace {

constexpr double kPlaySeconds = 65;

struct Position {
  uint8_t order, row, countdown;
  bool operator==(const Position&) const = default;
};

Position SongPosition() {
  return Position{SongOrder(), SongRow(), Song.TickCountdown};
}

void LoadSong() {
  SongReset(Song);
  LoadModule(Song);
  ASSERT_EQ(LoadError, 0);
  SongRewind(Song);
  ChannelsReset();
}

// The software mixer's render of `ticks` ticks at mix_rate, mono (left plus
// right), with each tick stretched to last tick_seconds, at 48 kHz.
std::vector<double> ReferenceRender(uint16_t mix_rate, int ticks, double tick_seconds,
                                    Position& end) {
  machine::MachineReset(machine::MachineConfig{});
  Device = kDeviceSoundBlaster;
  MixRate = mix_rate;
  Stereo = SixteenBit = CrossFeed = 0;
  LoadSong();
  OutputSetup();
  std::vector<double> mono;
  for (int k = 0; k < ticks; ++k) {
    PlayerTick();
    for (int f = 0; f < FramesPerTick; ++f)
      mono.push_back((MixBuffer[f][0] + MixBuffer[f][1]) / 65536.0);
  }
  end = SongPosition();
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

void Report(const char* path, const music::Comparison& c) {
  std::printf("%s: %s\n", path, music::Describe(c).c_str());
  ::testing::Test::RecordProperty(std::string(path) + "_envelope_r", std::to_string(c.envelope_r));
}

void ExpectSameMusic(const music::Comparison& c) {
  EXPECT_GT(c.envelope_r, 0.9);
  EXPECT_GT(c.worst_segment_r, 0.8);
  EXPECT_GT(c.onset_match, 0.9);
  // The strongest pitch alone is only reported: in chords of notes of about
  // equal strength it flips with small differences of the two renders'
  // spectral balance. The semitone spectra tell one semitone off at once
  // (r about 0.3 for the music shifted by one band).
  EXPECT_GT(c.spectrum_r, 0.9);
  EXPECT_LT(std::abs(c.lag_ms), 100);
}

// Runs the machine for `seconds` of virtual time from now (interrupt
// routines included).
void RunFor(double seconds) {
  const machine::VTime end = machine::Now() + machine::VTime(seconds * 1e12);
  while (machine::Now() < end)
    machine::SpendTime(std::min(end - machine::Now(), machine::kPsPerSecond / 10));
}

// ---- UltraSound -----------------------------------------------------------------

uint64_t gTicks = 0;
void CountedPlayerTick() {
  ++gTicks;
  PlayerTick();
}

TEST(EndToEnd, UltraSound) {
  machine::MachineConfig config;
  config.sound.name = "gus";
  machine::MachineReset(config);
  AudioCapture capture;
  machine::SetHost(&capture);
  Device = kDeviceUltraSound;
  Stereo = SixteenBit = CrossFeed = 0;
  GusPorts = {0x210, 0x216, 0x312, 0x313, 0x314, 0x315, 0x317};
  GusVoices = 14;
  ASSERT_TRUE(GusDetect());
  GusReset();
  LoadSong();
  GusLoadSamples(Song);
  gTicks = 0;
  const uint64_t edges = machine::PitChannel0Edges();
  const uint32_t bios = machine::BiosTicks();
  const double start = double(machine::Now()) / 1e12;
  GusTimerStart(50, FarAddress(CountedPlayerTick, "CountedPlayerTick"));
  RunFor(kPlaySeconds);
  const double elapsed = double(machine::Now()) / 1e12 - start;
  const uint64_t timer_interrupts = machine::PitChannel0Edges() - edges;
  const Position end = SongPosition();
  GusTimerStop();
  GusReset();
  machine::AudioUpdate(true);
  machine::SetHost(nullptr);

  // One tick per timer interrupt, and the BIOS clock at its own rate.
  EXPECT_EQ(gTicks, timer_interrupts);
  EXPECT_NEAR(double(gTicks), elapsed * 1193180.0 / 23863, 1);
  EXPECT_NEAR(double(machine::BiosTicks() - bios), elapsed * 1193180.0 / 65536, 1.5);

  const double tick = 23863 / 1193180.0;
  Position ref_end{};
  const std::vector<double> ref = ReferenceRender(44100, int(gTicks), tick, ref_end);
  EXPECT_EQ(end, ref_end);
  const std::vector<double> out = MonoFrom(capture, start + tick);
  Keep("ultrasound", out);
  Keep("ultrasound_reference", ref);
  const music::Comparison c = music::Compare(ref, out);
  Report("ultrasound", c);
  ExpectSameMusic(c);
}

// ---- Timer-driven paths: PC speaker and printer-port DAC ---------------------------

uint64_t gHalves = 0;
void CountedBufferDone() {
  ++gHalves;
  BufferDone();
}

struct TimerPath {
  const char* name;
  uint8_t device;
  uint16_t rate_asked, rate_limit;
};

void RunTimerPath(const TimerPath& p) {
  machine::MachineConfig config;
  config.sound.name = p.device == kDeviceSpeaker ? "speaker" : "lpt";
  machine::MachineReset(config);
  AudioCapture capture;
  machine::SetHost(&capture);
  Device = p.device;
  Stereo = SixteenBit = CrossFeed = 0;
  MixRate = std::min(p.rate_asked, p.rate_limit);
  MixRate = uint16_t(1193180 / (1193180 / MixRate));
  LoadSong();
  TickBusy = 0;
  OutputSetup();
  const uint16_t mix_rate = MixRate;
  const machine::VTime started = machine::Now();
  const uint16_t half = HalfBytes;
  gHalves = 0;
  const uint64_t edges = machine::PitChannel0Edges();
  const double start = double(machine::Now()) / 1e12;
  const FarPtr handler = FarAddress(CountedBufferDone, "CountedBufferDone");
  if (p.device == kDeviceSpeaker)
    SpeakerStart(OutputBuffer, HalfBytes, MixRate, handler);
  else
    DacStart(OutputBuffer, HalfBytes, MixRate, handler, 1);
  RunFor(kPlaySeconds);
  const uint64_t samples = machine::PitChannel0Edges() - edges;
  const double elapsed = double(machine::Now() - started) / 1e12;
  const Position end = SongPosition();
  if (p.device == kDeviceSpeaker)
    SpeakerStop();
  else
    DacStop();
  machine::AudioUpdate(true);
  machine::SetHost(nullptr);

  // One sample per timer interrupt, one handler call per half played, and
  // one tick per handler call: the song is where that many ticks take it.
  const uint32_t divisor = 1193180 / mix_rate;
  EXPECT_NEAR(double(samples), elapsed * 1193180.0 / divisor, 1);
  EXPECT_EQ(gHalves, samples / half);
  const double tick = double(half) * divisor / 1193180.0;
  Position ref_end{};
  const std::vector<double> ref = ReferenceRender(mix_rate, int(gHalves), tick, ref_end);
  EXPECT_EQ(end, ref_end);
  std::printf("%s: %u Hz, %llu samples, %llu halves of %u bytes\n", p.name, mix_rate,
              (unsigned long long)samples, (unsigned long long)gHalves, half);

  const std::vector<double> out = MonoFrom(capture, start);
  Keep(p.name, out);
  Keep(std::string(p.name) + "_reference", ref);
  const music::Comparison c = music::Compare(ref, out);
  Report(p.name, c);
  ExpectSameMusic(c);
}

TEST(EndToEnd, PcSpeaker) {
  RunTimerPath({"speaker", kDeviceSpeaker, 18000, 19000});
}

TEST(EndToEnd, PrinterPortDac) {
  RunTimerPath({"dac", kDeviceDac, 24000, 24000});
}

}  // namespace
