// The module tool's runs through an emulated sound device: a virtual PC
// with one of the machine set-ups of --sound, started as every host starts
// the show (show_start.h), running a small program of the tool's own until
// the song's end, with the host's 48 kHz stereo going to a sink (a WAV file
// for render, the speaker for play). With the show's player the program
// plays the module through the show's own SoundStart (detection, the load,
// the player on the chosen driver); with the ProTracker core it plays the
// core through the show's drivers (core_program.cpp). Builds on
// request.h (what a run is asked) and program.h.
#pragma once

#include "machine/sink.h"
#include "mod_tool/device/request.h"
#include "mod_tool/render.h"
#include "mod_tool/sound_file.h"

namespace modtool {

// Powers on a virtual PC with the run's set-up and plays source from
// power-on until the song's end (the first return to a row already played,
// and the sound still buffered after it) or for stop.seconds, with `sink`
// as its host. Throws HostError (a refused set-up, a load error, a fault);
// a sink may end the run by throwing HostStop.
DeviceRenderStats RunThroughDevice(const ModuleSource& source, const DeviceRun& run,
                                   machine::Sink& sink, const RenderProgress& progress);

// RunThroughDevice into a sound file open with kDeviceWavFormat.
DeviceRenderStats RenderThroughDevice(const ModuleSource& source, const DeviceRun& run,
                                      SoundFile& out, const RenderProgress& progress);

}  // namespace modtool
