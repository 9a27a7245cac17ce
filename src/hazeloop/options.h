// The command line of hazeloop: the set-up (setup_options.h) and what the
// window and the recorders take, parsed and checked with CLI11. Nothing here
// runs anything.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "start/front_end.h"
#include "start/keys.h"
#include "start/setup_options.h"
#include "start/show_time.h"

namespace host {

// A key the host taps on the virtual keyboard when retrace `frame` starts.
struct ScriptedKey {
  uint64_t frame = 0;
  PcKey key;
};

// The kinds as the one line of an unknown extension lists them.
std::string RecordKindList();
// The kind a name asks for (by its extension, in any case), or nothing.
std::optional<RecordKind> RecordKindOf(const std::string& path);

// The set-up (the machine, --time, --step), then the outputs.
struct Options : Setup {
  // The window.
  bool fullscreen = false;
  int window_scale = 3;             // the window is 320 x 240 times this
  bool window_scale_given = false;  // --window-scale: not the size remembered
  bool stats = false;               // print pacing and latency figures at the end
  bool exit_at_end = false;         // the end screen for a few seconds, not until a key

  // The recorders.
  std::string record;  // --record FILE
  RecordKind record_kind = RecordKind::kMp4;
  std::string record_frames;  // --record-frames DIR
  bool headless = false;      // no window and no files
  FrameRate fps = kDisplayRate;
  int scale = 3;  // the video is 320 x 240 times this
  int crf = 18;
  std::string preset = "veryfast";
  bool full_chroma = false;
  double max_seconds = 0;  // 0: the whole show
  // --from and --to: a clip of the recording, as given and as read.
  std::string from_text, to_text;
  bool from_given = false, to_given = false;
  Moment from, to;
  bool list_steps = false;  // --list-steps: print the timeline and exit

  std::vector<ScriptedKey> keys;  // --press

  bool Windowed() const { return record.empty() && record_frames.empty() && !headless; }
};

struct ParseOutcome {
  bool run = false;  // false: exit at once with exit_code
  int exit_code = 0;
};

// Parses the command line into `options`, for `show` (its steps: --step,
// --from and --to). --help and --version print to `out` and ask for exit code 0; an
// unknown or malformed option, or a set-up no PC can have, prints one line
// to `err` and asks for kExitUsage.
ParseOutcome ParseOptions(int argc, const char* const* argv, Options& options, std::ostream& out,
                          std::ostream& err, const Show& show);

// The usage text that --help prints.
std::string HelpText();

}  // namespace host
