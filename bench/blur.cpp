// Blur's time for one 320x200 frame beside a plain 64000-byte copy, in the
// same run: every form of the pass this host can run (BM_BlurPass/<form>,
// the filter alone), and the show's Blur (BM_Blur), whose call also passes
// its share of virtual time (kBlurCycles on the CPU model) and so runs the
// machine's devices for that long; BM_BlurVirtualTime measures that part
// alone. At the end the program prints each form's time over the copy's
// (the medians where --benchmark_repetitions asks for several runs).
//
// The frame is refilled from a saved noise picture outside the timed region
// every 64 calls (the pass converges slowly, so a picture that was blurred
// a few times costs the same as a fresh one: the filter has no
// data-dependent path).
#include "gfx/blur.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gfx/blur_pass.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/runtime.h"

namespace {

std::vector<uint8_t> NoisePicture() {
  std::vector<uint8_t> picture(64000);
  std::mt19937 rng(7);
  for (uint8_t& b : picture) b = uint8_t(rng());
  return picture;
}

// Runs `blur` on `frame` once per iteration, refilling it every 64 calls.
template <typename Fn>
void TimeBlur(benchmark::State& state, uint8_t* frame, Fn blur) {
  const std::vector<uint8_t> picture = NoisePicture();
  std::memcpy(frame, picture.data(), 64000);
  int calls = 0;
  for (auto _ : state) {
    blur();
    benchmark::ClobberMemory();
    if (++calls % 64 == 0) {
      state.PauseTiming();
      std::memcpy(frame, picture.data(), 64000);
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

void BM_BlurPass(benchmark::State& state, BlurPassFn pass) {
  std::vector<uint8_t> frame(64000);
  TimeBlur(state, frame.data(), [&] { pass(frame.data()); });
}

void BM_Blur(benchmark::State& state) {
  machine::ProgramLoad(machine::MachineConfig{});
  const uint16_t segment = GetMem(64000).seg;
  TimeBlur(state, machine::MemPtr(segment), [&] { Blur(segment); });
}

void BM_BlurVirtualTime(benchmark::State& state) {
  machine::ProgramLoad(machine::MachineConfig{});
  for (auto _ : state) machine::CpuCharge(kBlurCycles);
}

// The console's report, then each blur's time over the copy's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration)
        times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const double copy = Median("BM_Copy64000");
    if (copy <= 0) return;
    std::printf("\ntime over a 64000-byte copy (%.0f ns):\n", copy);
    for (auto& [name, times] : times_)
      if (name.rfind("BM_Blur", 0) == 0 && name != "BM_BlurVirtualTime")
        std::printf("  %-24s %6.2f\n", name.c_str(), Median(name) / copy);
  }

 private:
  double Median(const std::string& name) {
    std::vector<double>& t = times_[name];
    if (t.empty()) return 0;
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }

  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_Copy64000", BM_Copy64000);
  for (const BlurPass& pass : BlurPasses())
    benchmark::RegisterBenchmark((std::string("BM_BlurPass/") + pass.name).c_str(), BM_BlurPass,
                                 pass.run);
  benchmark::RegisterBenchmark("BM_Blur", BM_Blur);
  benchmark::RegisterBenchmark("BM_BlurVirtualTime", BM_BlurVirtualTime);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
