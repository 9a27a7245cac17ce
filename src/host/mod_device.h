// The module tool's runs through an emulated sound device: a virtual PC
// with one of the machine set-ups of --sound, started as every host starts
// the show (show_start.h), running a small program of the tool's own until
// the song's end, with the host's 48 kHz stereo going to a sink (a WAV file
// for render, the speaker for play). With the show's player the program
// plays the module through the show's own SoundStart (detection, the load,
// the player on the chosen driver); with the ProTracker core it plays the
// core through the show's drivers (mod_core_device.cpp). Builds on
// mod_render.h (the module source, the stop rule) and mod_song.h (jumps).
#pragma once

#include <string>

#include "host/mod_render.h"
#include "host/mod_song.h"
#include "host/wav_file.h"
#include "machine/sink.h"
#include "protracker/paula.h"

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
  RenderStop stop;
  bool protracker = false;  // the ProTracker core instead of the show's player
  protracker::Interpolation interpolation = protracker::Interpolation::kNone;
  // For a live run: the song's map (the player's) and the control.
  const SongMap* map = nullptr;
  LiveControl* live = nullptr;
};

// Powers on a virtual PC with the run's set-up and plays source from
// power-on until the song's end (the first return to a row already played,
// and the sound still buffered after it) or for stop.seconds, with `sink`
// as its host. Throws HostError (a refused set-up, a load error, a fault);
// a sink may end the run by throwing HostStop.
DeviceRenderStats RunThroughDevice(const ModuleSource& source, const DeviceRun& run,
                                   machine::Sink& sink, const RenderProgress& progress);

// RunThroughDevice into a WAV file open with kDeviceWavFormat.
DeviceRenderStats RenderThroughDevice(const ModuleSource& source, const DeviceRun& run,
                                      host::WavFile& wav, const RenderProgress& progress);

}  // namespace modtool
