// Blur's time for one 320x200 frame, beside a plain 64000-byte copy and the
// filter's 64-bit word form. A call also passes its share of virtual time
// (kBlurCycles on the CPU model), which runs the machine's devices for that
// long; BM_BlurVirtualTime measures that part alone, so the filter's own time
// is BM_Blur minus it. The buffer is a real frame buffer of the virtual
// PC, refilled from a saved noise picture outside the timed region only every
// 64 calls (the pass converges slowly, so a picture that was blurred a few
// times costs the same as a fresh one: the filter has no data-dependent path).
#include "gfx/blur.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/runtime.h"

namespace {

struct Frame {
  uint16_t segment;
  std::vector<uint8_t> picture;
  Frame() : picture(64000) {
    machine::ProgramLoad(machine::MachineConfig{});
    segment = GetMem(64000).seg;
    std::mt19937 rng(7);
    for (uint8_t& b : picture) b = uint8_t(rng());
    Refill();
  }
  void Refill() { std::memcpy(machine::MemPtr(segment), picture.data(), picture.size()); }
};

template <void (*kBlur)(uint16_t)>
void BM_Blur(benchmark::State& state) {
  Frame frame;
  int calls = 0;
  for (auto _ : state) {
    kBlur(frame.segment);
    benchmark::ClobberMemory();
    if (++calls % 64 == 0) {
      state.PauseTiming();
      frame.Refill();
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}

void BM_Copy64000(benchmark::State& state) {
  std::vector<uint8_t> src(64000, 1), dst(64000);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), 64000);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}

void BM_BlurVirtualTime(benchmark::State& state) {
  Frame frame;
  for (auto _ : state) machine::CpuCharge(kBlurCycles);
}

BENCHMARK(BM_Copy64000);
BENCHMARK(BM_Blur<Blur>)->Name("BM_Blur");
BENCHMARK(BM_Blur<BlurWords>)->Name("BM_BlurWords");
BENCHMARK(BM_BlurVirtualTime);

}  // namespace
