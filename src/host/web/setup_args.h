// The machine set-up that the web page's program and the frame-hash program
// take on their command lines: --sound NAME, --cpu NAME, --no-fpu,
// --time CENTISECONDS (the time of day at power-on) and --step N.
#pragma once

#include <string>

#include "machine/machine.h"

namespace host::web {

struct SetupArgs {
  machine::MachineConfig machine;
  int step = 1;       // the timeline step the show starts at
  long frames = 500;  // --frames N (the frame-hash program)
};

// The sound set-ups a machine can have, in the order a chooser lists them.
extern const char* const kSoundSetups[];
extern const int kSoundSetupCount;

// Parses argv[1..]; false with a one-line message in `error` when an
// option is unknown or its value is not one the machine has.
bool ParseSetupArgs(int argc, const char* const* argv, SetupArgs& out, std::string& error);

}  // namespace host::web
