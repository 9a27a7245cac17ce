// Host time per second of virtual time for each Sound Blaster model: the
// driver's SbStart playing a ring buffer through the emulated DSP, the DMA
// controller and the audio bus (resampler included), with a silent handler
// in place of the player, so the figure is the cost of the card's path.
// BM_AudioBusIdle is the machine standing still, with and without the card.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/runtime.h"
#include "sound/sb_driver.h"

namespace {

void Nothing() {}

void Boot(const char* model) {
  machine::MachineConfig config;
  config.sound.name = model;
  machine::ProgramLoad(config);
}

void BM_SoundBlaster(benchmark::State& state, const char* model, bool stereo, bool sixteen,
                     uint16_t rate, uint16_t half) {
  Boot(model);
  if (!SbDetect()) {
    state.SkipWithError("no card");
    return;
  }
  const FarPtr buffer = GetMem(4u * half);
  for (uint16_t i = 0; i < 2 * half; ++i)
    machine::PokeB(buffer.seg, i, uint8_t(128 + 100 * std::sin(i * 0.05)));
  SbStereo = stereo;
  Sb16Bit = sixteen;
  SbStart(buffer, half, rate, FarAddress(Nothing, "Nothing"));
  for (auto _ : state) machine::SpendTime(machine::kPsPerSecond);
  state.counters["x_realtime"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  SbStop();
}

BENCHMARK_CAPTURE(BM_SoundBlaster, sb16_45454Hz_16bit_stereo, "sb16", true, true, 45454, 3636)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SoundBlaster, sbpro_22727Hz_stereo, "sbpro", true, false, 22222, 888)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SoundBlaster, sb2_45454Hz_mono, "sb2", false, false, 45454, 909)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SoundBlaster, sb1_22222Hz_mono, "sb1", false, false, 22222, 444)
    ->Unit(benchmark::kMillisecond);

// The machine standing still: every device's source rendering silence.
void BM_AudioBusIdle(benchmark::State& state, const char* model) {
  Boot(model);
  for (auto _ : state) machine::SpendTime(machine::kPsPerSecond);
  state.counters["x_realtime"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_AudioBusIdle, sb16, "sb16")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AudioBusIdle, speaker_only, "speaker")->Unit(benchmark::kMillisecond);

}  // namespace
