// The program's entry and its parameter: DemoMain, which MachineRun calls
// after the run-time's own start-up, and StartStep (timeline.h), the step at
// which the show starts, which a runner sets after the program's load.
//
// Depends on the runtime (VideoInit), the star field, the 3D tables and the
// main sequence.
#pragma once

#include "demo/timeline.h"

// VideoInit, StarsInit, ObjectTablesInit and the main sequence, which ends
// in Shutdown.
void DemoMain();
