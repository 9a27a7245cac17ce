// hazeloop-mod info: what a module holds (tag, channels, samples, orders,
// effects), how long it plays with each player, and, plainly, everything
// the chosen player does not play as ProTracker does, with counts: for the
// show's player its fine-tune, tempo, ignored effects and own rules; for
// the ProTracker core the two effects it leaves out. As text, or as one
// JSON object for scripts. Builds on render.h (the show's player) and
// the ProTracker core.
#pragma once

#include "mod_tool/render.h"

namespace modtool {

struct InfoOptions {
  bool protracker = false;  // the chosen player: the ProTracker core
  bool strict = false;      // the core by ProTracker's rules for every module
  bool json = false;
};

// Prints the report to standard output. Throws HostError when the chosen
// player cannot load the module.
int Info(const ModuleSource& source, const InfoOptions& options);

}  // namespace modtool
