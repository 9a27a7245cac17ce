// Moments of the show as people write them: seconds ("62.5"), minutes and
// seconds ("1:02.5"), or a step of the timeline by its name ("alien") or
// number ("step9"); the retrace each names; virtual times written back as
// M:SS.ss. Used by the recorders' --from and --to, the timeline's table and
// the page; it throws nothing, for the WebAssembly build.
#pragma once

#include <cstdint>
#include <string>

#include "start/show_start.h"

namespace host {

struct Moment {
  int step = 0;             // a step of the show (1 to its step_count), or 0: a time
  machine::VTime time = 0;  // when step is 0
};

// Reads `text` as a moment of `show`; returns why it cannot, in a few
// words, or nothing.
std::string ReadMoment(const std::string& text, const Show& show, Moment& out);

// The retrace a moment names: for a time the first retrace at or after it,
// for a step its first retrace in `timeline` (the end where the step never
// ran).
uint64_t MomentRetrace(const Moment& m, const Timeline& timeline);

// A virtual time as M:SS.ss ("1:02.50"), to `decimals` places (0 to 6).
std::string FormatShowTime(machine::VTime t, int decimals = 2);

// The timeline as --list-steps prints it: a line of headings, one line per
// step (its number, the time and retrace it starts at, its name), and the
// end.
std::string StepTable(const Timeline& timeline);

}  // namespace host
