// The exit codes of the programs (hazeloop, hazeloop-mod, hazeloop-framehash)
// and the tools. The show owns 0 (its end, or Escape), 2 (its module failed
// to load), 203 (a heap error) and 255 (no coprocessor); the host's own
// failures use the codes below, after the BSD sysexits where one fits, so
// that a script can tell the two apart.
#pragma once

namespace host {

constexpr int kExitLoadError = 2;      // a module cannot be loaded (the show's own code)
constexpr int kExitUsage = 64;         // unknown or malformed options, or a set-up no PC can have
constexpr int kExitDataError = 65;     // an input file is malformed (the tools' sources)
constexpr int kExitNoInput = 66;       // an input file cannot be read
constexpr int kExitNoDisplay = 69;     // no display to open the window on
constexpr int kExitMachineFault = 70;  // the virtual PC stopped (machine::kExitMachineFault)
constexpr int kExitEncoder = 71;       // the video or audio encoder failed
constexpr int kExitCannotCreate = 73;  // an output file or folder cannot be created
constexpr int kExitWriteFailed = 74;   // writing an output failed (disk full, I/O error)
constexpr int kExitNoAudio = 75;       // no audio device to play through (hazeloop-mod play)
constexpr int kExitInterrupted = 130;  // a run was interrupted by a signal

}  // namespace host
