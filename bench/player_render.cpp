// The module player's software-mixing path at work: the embedded soundtrack
// played through OutputSetup and BufferDone, one half buffer per tick, as
// the Sound Blaster and speaker drivers drive it. Reports seconds of audio
// rendered per second of host time (audio_s_per_s). bench/mod_vs_xmp.sh
// sets the whole tool beside xmp and openmpt123 on the same module.
#include <benchmark/benchmark.h>

#include "machine/machine.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/playback.h"
#include "player/player.h"

namespace {

// The format of a Sound Blaster 16 (16-bit cross-fed stereo at 45454 Hz)
// or of the PC speaker (8-bit mono at 18078 Hz).
void RenderEmbedded(benchmark::State& state, uint16_t rate, uint8_t stereo, uint8_t sixteen) {
  machine::MachineConfig config;
  config.sound.name = "speaker";
  machine::ProgramLoad(config);
  Device = kDeviceSoundBlaster;
  MixRate = rate;
  Stereo = stereo;
  SixteenBit = sixteen;
  CrossFeed = stereo;
  SongReset(Song);
  LoadModule(Song);
  if (LoadError != 0) {
    state.SkipWithError("the embedded module does not load");
    return;
  }
  SongRewind(Song);
  ChannelsReset();
  TickBusy = 0;
  OutputSetup();
  constexpr int kTicks = 500;  // 10 seconds of the song per iteration
  for (auto _ : state) {
    for (int t = 0; t < kTicks; ++t) BufferDone();
    benchmark::DoNotOptimize(MixBuffer[0][0]);
  }
  const double audio_seconds = double(state.iterations()) * kTicks * FramesPerTick / MixRate;
  state.counters["audio_s_per_s"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
  OutputRelease();
  SongFree(Song);
}

void BM_RenderSoundBlaster16(benchmark::State& state) {
  RenderEmbedded(state, 45454, 1, 1);
}
void BM_RenderSpeaker(benchmark::State& state) {
  RenderEmbedded(state, 18078, 0, 0);
}

BENCHMARK(BM_RenderSoundBlaster16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderSpeaker)->Unit(benchmark::kMillisecond);

}  // namespace
