// What a run of the module tool through an emulated card is asked and
// tells: the set-up, the player, the stop rule, a live run's control, and
// the summary. Shared by the runs' start (run.h) and the programs on
// the virtual PC (program.h). Builds on mod_tool/render.h (the stop
// rule) and mod_tool/song.h (the song's map, the position).
#pragma once

#include <string>

#include "mod_tool/render.h"
#include "mod_tool/song.h"
#include "output/wav_file.h"
#include "protracker/paula.h"
#include "start/setup_options.h"

namespace modtool {

// The format of the sound of a device run: the host's.
constexpr host::WavFormat kDeviceWavFormat{48000, 2, 16};

struct DeviceRenderStats {
  double seconds = 0;     // of sound, from power-on
  bool song_end = false;  // stopped at the song's end
  std::string device;     // what the program found and plays through, for the summary
};

// Between a live run and the program on the virtual PC, which looks at it
// every few milliseconds of its time.
struct LiveControl {
  int jump = -1;      // asked: jump to this order (its first row in the map)
  bool loop = false;  // asked: play on past the song's end
  LivePosition at;    // told: the row that sounds, the song's time
};

struct DeviceRun {
  std::string device;  // a name of the machine's set-ups, checked as --sound is
  // The virtual PC's options (--cpu, --no-fpu, the card's --sb-irq and the
  // rest), as the set-up options read them; its sound is `device`.
  host::Setup setup;
  RenderStop stop;
  bool protracker = false;  // the ProTracker core instead of the show's player
  CoreSettings core;        // the ProTracker core's settings
  // For a live run: the song's map (the player's) and the control.
  const SongMap* map = nullptr;
  LiveControl* live = nullptr;
};

}  // namespace modtool
