// The virtual PC as a whole: its set-up, power-on reset, the load of the
// program and a run of it from start to exit.
#pragma once

#include <cstdint>
#include <functional>

#include "machine/clock.h"
#include "machine/heap.h"
#include "machine/sink.h"  // ProgramExit, kExitMachineFault
#include "machine/sound_setup.h"

namespace machine {

struct MachineConfig {
  const CpuModel* cpu = &DefaultCpuModel();
  bool fpu = true;  // a numeric coprocessor is fitted
  // The time of day at power-on, in hundredths of a second after midnight.
  uint32_t time_of_day_cs = 20u * 360000u;
  uint16_t heap_end_seg = kHeapEndSeg;
  SoundSetup sound;
};

// Power-on: memory cleared, clock at 0, every device in its reset state, the
// BIOS and DOS in place.
void MachineReset(const MachineConfig& config);

// Power-on reset, then the program loaded afresh: every global of the
// program's code at the value it has in the executable (program_data.h), as
// DOS loading the program would give it. Every run, tool and test that runs
// the program's code starts here.
void ProgramLoad(const MachineConfig& config);

// Loads the program and runs its entry to its end; returns the program's
// exit code (or kExitMachineFault). `prepare`, when given, runs right after
// the load and before the entry: the runner's parameters for the program
// (the start step, the DAC build) are set there.
int MachineRun(const MachineConfig& config, void (*entry)(),
               const std::function<void()>& prepare = {});

}  // namespace machine
