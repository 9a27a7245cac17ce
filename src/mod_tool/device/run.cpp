// Runs through an emulated device: the start of the tool's programs on the
// set-up's machine, and the show's player's program (SoundStart, the song's
// end seen from the song position, SoundStop).
#include "mod_tool/device/run.h"

#include <algorithm>
#include <cstdio>
#include <limits>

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

double Seconds(machine::VTime t) {
  return double(t) / double(machine::kPsPerSecond);
}

class WavHost : public machine::Sink {
 public:
  explicit WavHost(host::WavFile& wav) : wav_(wav) {}
  void OnAudio(const int16_t* pcm, size_t frames) override { wav_.Write(pcm, frames); }

 private:
  host::WavFile& wav_;
};

// Counts the sound that reaches the host.
class CountingSink : public machine::Sink {
 public:
  explicit CountingSink(machine::Sink& sink) : sink_(sink) {}
  machine::SinkTakes Takes() const override { return sink_.Takes(); }
  void OnFrame(const machine::Frame& f) override { sink_.OnFrame(f); }
  void OnConsole(char c) override { sink_.OnConsole(c); }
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
};

// ---- The show's player's program --------------------------------------------

// The song's end seen from the position (order x 256 + row), as SongEnd
// sees it from the ticks; the row that sounds is the one before the
// position, which names the next row to read.
std::vector<bool> gSeen;
int gLastOrder = 0, gLastRow = 0;
LivePosition gSounding;
machine::VTime gClockStart = 0;  // the song's time is gClockBase from here
double gClockBase = 0;

void SetSongClock(double seconds) {
  gClockStart = machine::Now();
  gClockBase = seconds;
}

double SongClock() {
  return gClockBase + Seconds(machine::Now() - gClockStart);
}

bool ShowEnded() {
  const int order = SongOrder(), row = SongRow();
  if (order == gLastOrder && row == gLastRow) return false;
  gSounding.order = gLastOrder;
  gSounding.row = gLastRow;
  gLastOrder = order;
  gLastRow = row;
  const size_t at = size_t(order) * 256 + size_t(row);
  if (!gSeen[at]) {
    gSeen[at] = true;
    return false;
  }
  const DeviceRun& run = *gDeviceRun.run;
  if (run.live == nullptr || !run.live->loop) return true;
  // Played on: every row counts as new, the time goes back to the row's.
  gSeen.assign(gSeen.size(), false);
  gSeen[at] = true;
  const double back = run.map->SecondsOf(order, row);
  if (back >= 0) SetSongClock(back);
  return false;
}

void ShowJump(int order) {
  const SongMap& map = *gDeviceRun.run->map;
  const SongMap::Row& entry = map.EntryRow(order);
  ShowSeek(order, entry.row, map.orders[size_t(order)].speed);
  const std::vector<bool> before = map.PlayedBefore(order);
  gSeen.assign(gSeen.size(), false);
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i]) gSeen[i / 64 * 256 + i % 64] = true;
  gSeen[size_t(order) * 256 + entry.row] = true;
  gLastOrder = order;
  gLastRow = entry.row;
  gSounding = LivePosition{order, entry.row, entry.seconds};
  SetSongClock(entry.seconds);
}

LivePosition ShowSounding() {
  gSounding.seconds = SongClock();
  return gSounding;
}

// The tool's program: the show's sound start with the module handed in, the
// song played until its end (or for the time asked), the show's sound stop.
void PlayModule() {
  SoundStart();  // a load error ends the program here with code 2
  gDeviceRun.stats.device = DescribeDevice();
  gSeen.assign(128 * 256, false);
  gLastOrder = SongOrder();
  gLastRow = SongRow();
  gSeen[size_t(gLastOrder) * 256 + size_t(gLastRow)] = true;
  gSounding = LivePosition{};
  SetSongClock(0);
  ForegroundHooks hooks;
  hooks.ended = ShowEnded;
  hooks.jump = ShowJump;
  hooks.sounding = ShowSounding;
  hooks.song_length = Song.SongLength;
  RunForeground(hooks);
  SoundStop();
  Halt(0);
}

// Only the show's prepare: the DAC build, the module.
const host::Show kModulePlayer{PlayModule, nullptr, nullptr, 0, host::DemoShow().prepare};
const host::Show kCorePlayer{PlayCoreProgram, nullptr, nullptr, 0, host::DemoShow().prepare};

}  // namespace

DeviceRenderStats RunThroughDevice(const ModuleSource& source, const DeviceRun& run,
                                   machine::Sink& sink, const RenderProgress& progress) {
  host::Setup setup;
  setup.machine.sound.name = run.device;
  const std::string refused = host::FinishSetup(setup, 0);
  if (!refused.empty()) throw host::HostError(host::kExitUsage, refused);
  setup.module = source.bytes.data();
  setup.module_size = uint32_t(source.bytes.size());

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
  gDeviceRun = DeviceProgramRun{};
  gDeviceRun.run = &run;
  gDeviceRun.progress = &progress;
  gDeviceRun.core = run.protracker ? &core : nullptr;
  CountingSink counting(sink);
  const int code = host::StartShow(run.protracker ? kCorePlayer : kModulePlayer, setup, counting);
  // The loader's failures end the program as they end the show: its own
  // with code 2, the heap's with run-time error 203.
  if (code == host::kExitLoadError) throw LoadFailure(source, false);
  if (code == 203) throw LoadFailure(source, true);
  if (code != 0)
    throw host::HostError(host::kExitMachineFault,
                          "the virtual PC stopped with exit code " + std::to_string(code));
  DeviceRenderStats stats = gDeviceRun.stats;
  stats.seconds = double(counting.frames()) / 48000.0;
  gDeviceRun = DeviceProgramRun{};
  return stats;
}

DeviceRenderStats RenderThroughDevice(const ModuleSource& source, const DeviceRun& run,
                                      host::WavFile& wav, const RenderProgress& progress) {
  WavHost host(wav);
  return RunThroughDevice(source, run, host, progress);
}

}  // namespace modtool
