// Runs through an emulated device: the tool's programs started on the
// set-up's machine, with the run as their parameters.
#include "mod_tool/device/run.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "machine/clock.h"
#include "machine/runtime.h"
#include "mod_tool/device/program.h"
#include "output/exit_codes.h"
#include "player/loader.h"
#include "player/playback.h"
#include "player/song.h"
#include "sound/gus_driver.h"
#include "sound/sb_driver.h"
#include "start/show_start.h"

namespace modtool {

namespace {

class WavHost : public machine::Sink {
 public:
  explicit WavHost(SoundFile& out) : out_(out) {}
  machine::SinkTakes Takes() const override { return machine::kTakeEverythingInBatches; }
  void OnAudio(const int16_t* pcm, size_t frames) override { out_.Write(pcm, frames); }

 private:
  SoundFile& out_;
};

// Counts the sound that reaches the host.
class CountingSink : public machine::Sink {
 public:
  explicit CountingSink(machine::Sink& sink) : sink_(sink) {}
  machine::SinkTakes Takes() const override { return sink_.Takes(); }
  void OnFrame(const machine::Frame& f) override { sink_.OnFrame(f); }
  void OnConsole(char c) override {
    // The last line the program wrote, for the message when it stops.
    if (c == '\n' || c == '\r') {
      if (!line_.empty()) last_line_ = line_;
      line_.clear();
    } else if (line_.size() < 200) {
      line_ += c;
    }
    sink_.OnConsole(c);
  }
  std::string last_line() const { return line_.empty() ? last_line_ : line_; }
  void OnAudio(const int16_t* pcm, size_t frames) override {
    frames_ += frames;
    sink_.OnAudio(pcm, frames);
  }
  void Pace(machine::VTime now) override { sink_.Pace(now); }
  void OnExit(int code) override { sink_.OnExit(code); }
  uint64_t frames() const { return frames_; }

 private:
  machine::Sink& sink_;
  uint64_t frames_ = 0;
  std::string line_, last_line_;
};

}  // namespace

DeviceRenderStats RunThroughDevice(const ModuleSource& source, const DeviceRun& run,
                                   machine::Sink& sink, const RenderProgress& progress) {
  host::Setup setup = run.setup;
  setup.machine.sound.name = run.device;
  const std::string refused = host::FinishSetup(setup, 0);
  if (!refused.empty()) throw host::HostError(host::kExitUsage, refused);
  setup.module = source.bytes.data();
  setup.module_size = uint32_t(source.bytes.size());

  if (!run.protracker) CheckShowPlayerReadsTag(source);
  protracker::Player core;
  if (run.protracker) {
    LoadCore(core, source, run.core);
    if (setup.machine.sound.model().ultrasound) {
      size_t bytes = 0;
      for (const protracker::Sample& s : core.module().samples) bytes += s.length_words * 2u + 4;
      if (bytes > (1u << 20))
        throw host::HostError(host::kExitLoadError,
                              source.name + ": the samples (" + std::to_string(bytes >> 10) +
                                  " KB) do not fit in the UltraSound's 1024 KB of memory");
    }
  }
  // The program's parameters, after its load: the run, and where it tells
  // what it found.
  const SongMap no_map;
  DeviceRenderStats stats;
  const DeviceProgramRun parameters{&run, &progress, run.protracker ? &core : nullptr,
                                    run.map != nullptr ? run.map : &no_map, &stats};
  // The tool's program with the show's prepare (the DAC build, the module).
  const host::Show program{run.protracker ? PlayCoreProgram : PlayModule, nullptr, nullptr, 0,
                           host::DemoShow().prepare};
  CountingSink counting(sink);
  const int code = host::StartShow(program, setup, counting, [&] { gDeviceRun = parameters; });
  // The loader's failures end the program as they end the show: its own
  // with code 2, the heap's with run-time error 203.
  if (code == host::kExitLoadError) throw LoadFailure(source, false);
  if (code == 203) throw LoadFailure(source, true);
  if (code != 0) {
    const std::string said = counting.last_line();
    throw host::HostError(host::kExitMachineFault,
                          "the virtual PC stopped with exit code " + std::to_string(code) +
                              (said.empty() ? "" : " (the show's start says: \"" + said + "\")"));
  }
  stats.seconds = double(counting.frames()) / 48000.0;
  return stats;
}

DeviceRenderStats RenderThroughDevice(const ModuleSource& source, const DeviceRun& run,
                                      SoundFile& out, const RenderProgress& progress) {
  WavHost host(out);
  return RunThroughDevice(source, run, host, progress);
}

}  // namespace modtool
