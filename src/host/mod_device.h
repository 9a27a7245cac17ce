// The module tool's rendering through an emulated sound device: a virtual
// PC with one of the machine set-ups of --sound, started as every host
// starts the show (show_start.h), running a small program of the tool's own
// that plays the module through the show's own SoundStart (detection, the
// load, the player on the chosen driver) until the song's end, and the
// host's 48 kHz stereo written to a WAV file. Builds on mod_render.h (the
// module source, the stop rule).
#pragma once

#include <string>

#include "host/mod_render.h"
#include "host/wav_file.h"

namespace modtool {

// The format of the WAV a device render writes: the host's sound.
constexpr host::WavFormat kDeviceWavFormat{48000, 2, 16};

struct DeviceRenderStats {
  double seconds = 0;     // of sound written, from power-on
  bool song_end = false;  // stopped at the song's end
  std::string device;     // what the show's detection chose, for the summary
};

// Powers on a virtual PC with the sound set-up `device` (a name of the
// machine's set-ups, checked as --sound is) and plays source from power-on
// until the song's end (the first return to a row already played, and the
// sound still buffered after it) or for stop.seconds. wav must be open with
// kDeviceWavFormat. Throws HostError.
DeviceRenderStats RenderThroughDevice(const ModuleSource& source, const std::string& device,
                                      const RenderStop& stop, host::WavFile& wav,
                                      const RenderProgress& progress);

}  // namespace modtool
