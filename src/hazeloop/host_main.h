// The program's main: the options, the machine's set-up, the outputs they
// ask for, the run of the show and the exit code. The show is passed in (its
// entry and what the host may read of it, show_start.h), so that any program
// can run under the same host.
#pragma once

#include "start/show_start.h"

namespace host {

// Parses the command line and runs `show` under the outputs it asks for;
// returns the exit code.
int HostMain(int argc, char** argv, const Show& show);

}  // namespace host
