// The program's main: the options, the machine's set-up, the front ends
// they ask for, the run of the show and the exit code. The show is passed in
// (its entry and what the host may read of it), so that any program entry
// can run under the same host.
#pragma once

#include <cstdint>

#include "host/output.h"
#include "machine/machine.h"

namespace host {

struct Show {
  void (*entry)() = nullptr;
  // The song position for frames.csv; nullptr when the show has none.
  SongPosition (*position)() = nullptr;
  // How far the show has come, 0 to 1, for the progress bar; may be nullptr.
  double (*progress)() = nullptr;
  // --step N: called once the program is loaded, before its entry runs;
  // nullptr if the show has no steps.
  void (*set_start_step)(int step) = nullptr;
  int step_count = 0;  // the highest step --step accepts
  // Called with the machine's set-up once the program is loaded, before its
  // entry runs, for what the program must know of it beyond detection
  // (nullptr: nothing).
  void (*prepare)(const machine::MachineConfig& config) = nullptr;
};

int HostMain(int argc, char** argv, const Show& show);

}  // namespace host
