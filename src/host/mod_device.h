// The module tool's rendering through an emulated sound device: a virtual
// PC with one of the machine set-ups of --sound, the show's own front end
// detecting the device, its driver playing the song on the emulated card,
// and the host's 48 kHz stereo written to a WAV file. Builds on
// mod_render.h (the module source, the WAV writer, the stop rule).
#pragma once

#include <string>
#include <vector>

#include "host/mod_render.h"

namespace modtool {

// The set-ups a render can play through (the names of the show's --sound).
extern const std::vector<std::string> kDeviceNames;

// The format of the WAV a device render writes: the host's sound.
constexpr host::WavFormat kDeviceWavFormat{48000, 2, 16};

struct DeviceRenderStats {
  double seconds = 0;     // of sound written, from power-on
  bool song_end = false;  // stopped at the song's end
  std::string device;     // what the front end chose, for the summary
};

// Powers on a virtual PC with the set-up `device`, detects, loads source and
// plays it from power-on until the song's end (the first return to a row
// already played, and the sound still buffered after it) or for
// stop.seconds. wav must be open with kDeviceWavFormat. Throws HostError.
DeviceRenderStats RenderThroughDevice(const ModuleSource& source, const std::string& device,
                                      const RenderStop& stop, host::WavFile& wav,
                                      const RenderProgress& progress);

}  // namespace modtool
