// Host time per second of virtual time for the UltraSound, PC speaker and
// printer-port DAC paths: the driver playing through the emulated device and
// the audio bus, with the player's tick or handler left out (a silent
// handler), so the figure is the cost of the device path itself.
#include <benchmark/benchmark.h>

#include <cmath>

#include "machine/audio_bus.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/runtime.h"
#include "sound/dac_driver.h"
#include "sound/gus_driver.h"
#include "sound/speaker_driver.h"

namespace {

void Nothing() {}

void SpendOneSecond(benchmark::State& state) {
  for (auto _ : state) machine::SpendTime(machine::kPsPerSecond);
  state.counters["x_realtime"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Four looping voices of a 64-byte sine, as the four-channel song sounds.
void BM_UltraSoundFourVoices(benchmark::State& state) {
  machine::MachineConfig config;
  config.sound.name = "gus";
  machine::ProgramLoad(config);
  GusDetect();
  GusReset();
  FarPtr p = GetMem(64);
  auto* data = reinterpret_cast<int8_t*>(machine::MemPtr(p));
  for (int i = 0; i < 64; ++i) data[i] = int8_t(std::lround(100 * std::sin(i * M_PI / 32)));
  SampleRecord record{data, 64, 0, 64, 64};
  const ChannelLevel levels[4] = {};
  GusLoadSamples(4, levels, 1, &record);
  for (uint8_t v = 0; v < 4; ++v) {
    GusSelectVoice(v);
    GusSetVolume(48);
    GusSetFrequency(uint16_t(300 + 100 * v));
    GusSetSample(1);
    GusStartVoice(1, 0, 0x08);
  }
  SpendOneSecond(state);
}
BENCHMARK(BM_UltraSoundFourVoices)->Unit(benchmark::kMillisecond);

void BM_TimerDriven(benchmark::State& state, bool speaker) {
  machine::MachineConfig config;
  config.sound.name = speaker ? "speaker" : "lpt";
  machine::ProgramLoad(config);
  FarPtr buffer = GetMem(2 * 487);
  for (int i = 0; i < 2 * 487; ++i)
    machine::PokeB(buffer.seg, uint16_t(i), uint8_t(128 + 100 * std::sin(i * 0.05)));
  uint16_t rate = speaker ? 18000 : 24000;
  if (speaker)
    SpeakerStart(buffer, 361, rate, FarAddress(Nothing, "Nothing"));
  else
    DacStart(buffer, 487, rate, FarAddress(Nothing, "Nothing"), 1);
  SpendOneSecond(state);
}
BENCHMARK_CAPTURE(BM_TimerDriven, speaker_18078Hz, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TimerDriven, dac_24350Hz, false)->Unit(benchmark::kMillisecond);

}  // namespace
