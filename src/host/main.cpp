// The program hazeloop: the show on the virtual PC, under the host that the
// command line chooses (the window, the recorders).
#include "demo/demo_main.h"
#include "host/host_main.h"
#include "player/playback.h"
#include "player/song.h"

namespace {

// Read between the player's ticks: the host runs on the machine's one thread.
host::SongPosition Position() {
  return host::SongPosition{SongOrder(), SongRow()};
}

double Progress() {
  if (Song.SongLength == 0) return 0;
  return (SongOrder() * 64.0 + SongRow()) / (Song.SongLength * 64.0);
}

void SetStartStep(int step) {
  StartStep = step;
}

// A DAC on the printer port cannot be detected: the machine that has one
// runs the program built for it.
void Prepare(const machine::MachineConfig& config) {
  DacBuild = config.sound.has_printer_port_dac();
}

}  // namespace

int main(int argc, char** argv) {
  host::Show show;
  show.entry = DemoMain;
  show.position = Position;
  show.progress = Progress;
  show.set_start_step = SetStartStep;
  show.step_count = kShowSteps;
  show.prepare = Prepare;
  return host::HostMain(argc, argv, show);
}
