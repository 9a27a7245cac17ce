// The start of a program on the virtual PC, and the show as a program the
// hosts run: its entry, its song position and progress, its parameters.
#include "start/show_start.h"

#include "demo/demo_main.h"
#include "machine/machine.h"
#include "player/loader.h"
#include "player/playback.h"
#include "player/song.h"

namespace host {

namespace {

// Read between the player's ticks: the host runs on the machine's one thread.
SongPosition ShowPosition() {
  return SongPosition{SongOrder(), SongRow()};
}

double ShowProgress() {
  if (Song.SongLength == 0) return 0;
  return (SongOrder() * 64.0 + SongRow()) / (Song.SongLength * 64.0);
}

void ShowPrepare(const Setup& setup) {
  if (setup.step_given) StartStep = setup.step;
  DacBuild = setup.machine.sound.has_printer_port_dac();
  if (setup.module) {
    SoundModule = setup.module;
    SoundModuleSize = setup.module_size;
  }
}

const Show kDemoShow{DemoMain, ShowPosition, ShowProgress, kShowSteps, ShowPrepare};

}  // namespace

const Show& DemoShow() {
  return kDemoShow;
}

int StartShow(const Show& show, const Setup& setup, machine::Sink& sink,
              const std::function<void()>& prepare) {
  struct Unset {
    ~Unset() { machine::SetSink(nullptr); }
  } unset;
  machine::SetSink(&sink);
  return machine::MachineRun(setup.machine, show.entry, [&] {
    if (show.prepare) show.prepare(setup);
    if (prepare) prepare();
  });
}

}  // namespace host
