// Power-on reset of the whole virtual PC, the load of the program and the
// run of it.
#include "machine/machine.h"

#include "machine/bios.h"
#include "machine/cpu.h"
#include "machine/devices/keyboard.h"
#include "machine/devices/pic.h"
#include "machine/devices/pit.h"
#include "machine/devices/vga.h"
#include "machine/dos.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/program_data.h"
#include "machine/runtime.h"
#include "machine/sink.h"

namespace machine {

namespace {
MachineConfig gConfig;
}  // namespace

void MachineReset(const MachineConfig& config) {
  gConfig = config;
  if (!gConfig.cpu) gConfig.cpu = &DefaultCpuModel();
  MemoryReset();
  ClockReset(*gConfig.cpu);
  CpuReset();
  PortsReset();
  HeapReset(gConfig.heap_end_seg);
  PicReset();
  PitReset();
  KeyboardReset();
  VgaReset();
  BiosReset(gConfig.time_of_day_cs, gConfig.fpu);
  DosReset();
  SoundHardwareReset(gConfig.sound);
  // The BIOS boots with interrupts on.
  EnableInterrupts();
}

void ProgramLoad(const MachineConfig& config) {
  MachineReset(config);
  ProgramDataRestore();
}

int MachineRun(const MachineConfig& config, void (*entry)(), const std::function<void()>& prepare) {
  try {
    ProgramLoad(config);
    if (prepare) prepare();
    RuntimeStartup();
    entry();
    Halt(0);
  } catch (const ProgramExit& e) {
    return e.code;
  }
}

}  // namespace machine
