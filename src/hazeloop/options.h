// The command line of hazeloop: the set-up (setup_options.h) and what the
// window and the recorders take, parsed and checked with CLI11. Nothing here
// runs anything.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "machine/devices/vga.h"
#include "start/keys.h"
#include "start/setup_options.h"

namespace host {

// A frame rate as an exact fraction (frames per second = num / den).
struct FrameRate {
  int num = 0;
  int den = 1;
  double hz() const { return double(num) / double(den); }
};

// The display's own rate, the VGA's retrace rate.
constexpr FrameRate kDisplayRate{int(machine::kVgaRetraceRateNum),
                                 int(machine::kVgaRetraceRateDen)};

// A key the host taps on the virtual keyboard when retrace `frame` starts.
struct ScriptedKey {
  uint64_t frame = 0;
  PcKey key;
};

// The set-up (the machine, --time, --step), then the outputs.
struct Options : Setup {
  // The window.
  bool fullscreen = false;
  int window_scale = 3;             // the window is 320 x 240 times this
  bool window_scale_given = false;  // --window-scale: not the size remembered
  bool stats = false;               // print pacing and latency figures at the end
  bool exit_at_end = false;         // the end screen for a few seconds, not until a key

  // The recorders.
  std::string record;         // --record FILE.mp4
  std::string record_frames;  // --record-frames DIR
  bool headless = false;      // no window and no files
  FrameRate fps = kDisplayRate;
  int scale = 3;  // the video is 320 x 240 times this
  int crf = 18;
  std::string preset = "veryfast";
  bool full_chroma = false;
  double max_seconds = 0;  // 0: the whole show

  std::vector<ScriptedKey> keys;  // --press

  bool Windowed() const { return record.empty() && record_frames.empty() && !headless; }
};

struct ParseOutcome {
  bool run = false;  // false: exit at once with exit_code
  int exit_code = 0;
};

// Parses the command line into `options`, for a show of `step_count` steps
// (0: none). --help and --version print to `out` and ask for exit code 0; an
// unknown or malformed option, or a set-up no PC can have, prints one line
// to `err` and asks for kExitUsage.
ParseOutcome ParseOptions(int argc, const char* const* argv, Options& options, std::ostream& out,
                          std::ostream& err, int step_count);

// The usage text that --help prints.
std::string HelpText();

}  // namespace host
