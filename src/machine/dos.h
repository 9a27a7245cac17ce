// The DOS services the program uses through INT 21h: character and handle
// output to the console, set and get interrupt vector (25h, 35h), date and
// time (2Ah, 2Ch), version (30h) and terminate with a return code (4Ch).
#pragma once

#include <cstdint>

namespace machine {

// Time of day as DOS function 2Ch gives it, from the BIOS tick count.
struct DosTime {
  uint8_t hour, minute, second, hundredths;
};
DosTime DosTimeOfDay();

// Ends the running program with an exit code (function 4Ch): the sound
// hardware's output brought to the sink, the sink told, and the program's
// stack unwound to MachineRun (ProgramExit).
[[noreturn]] void ProgramTerminate(uint8_t code);

void DosReset();

}  // namespace machine
