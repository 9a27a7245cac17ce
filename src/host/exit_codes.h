// The program's exit codes. The show owns 0 (its end, or Escape), 2 (its
// module failed to load), 203 (a heap error) and 255 (no coprocessor); the
// host's own failures use the codes below, after the BSD sysexits where one
// fits, so that a script can tell the two apart.
#pragma once

namespace host {

constexpr int kExitUsage = 64;         // unknown or malformed options
constexpr int kExitNoDisplay = 69;     // no display to open the window on
constexpr int kExitMachineFault = 70;  // the virtual PC stopped (machine::kExitMachineFault)
constexpr int kExitEncoder = 71;       // the video or audio encoder failed
constexpr int kExitCannotCreate = 73;  // an output file or folder cannot be created
constexpr int kExitWriteFailed = 74;   // writing an output failed (disk full, I/O error)
constexpr int kExitInterrupted = 130;  // a capture was interrupted by a signal

}  // namespace host
