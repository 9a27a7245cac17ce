// The CPU as the program sees it: the interrupt flag, far procedures and
// their addresses, the interrupt vector table, software interrupts and the
// delivery of hardware interrupts from the interrupt controllers.
//
// The program's code is native C++. A far procedure gets a real-mode address
// when it is registered, so that it can be stored in an interrupt vector or
// passed as a far pointer; calling that address calls the procedure.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/types.h"

namespace machine {

// A far procedure without arguments: an interrupt routine or a handler.
using FarProc = void (*)();
// A BIOS or DOS service entered by a software interrupt, with its registers.
using ServiceProc = void (*)(Registers&);

// Gives a procedure of the program an address in the program's code segment
// (the same address every time for the same procedure).
FarPtr RegisterFarProc(FarProc fn, std::string_view name = {});
// Places a ROM routine at a fixed address.
void RegisterRomService(FarPtr at, ServiceProc fn, std::string_view name);
// The name a code address was registered with, or empty.
std::string_view CodeName(FarPtr p);

// A far call of the procedure at p.
void CallFar(FarPtr p);
// A call as an interrupt makes it (flags pushed, far call): the interrupt
// flag is restored when the routine returns, whatever it did with it.
void CallInterruptRoutine(FarPtr p);
// INT n: calls the routine that vector n points at, with the registers.
void Intr(uint8_t vector, Registers& r);

// The interrupt vector table at 0000:0000 (BIOS and DOS use; programs go
// through DOS functions 25h and 35h).
FarPtr GetIvtEntry(uint8_t vector);
void SetIvtEntry(uint8_t vector, FarPtr p);

// CLI, STI and the flag itself. STI is a sync point: a pending interrupt is
// taken right after it.
void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();

// Takes every hardware interrupt that the controllers present while the
// interrupt flag is set (called after every event and port access).
void DeliverInterrupts();

// Interrupts taken since reset, for tests and statistics.
uint64_t InterruptCount();

// A jump to an address where no code was registered ends the machine with a
// message naming the address (MachineFault, sink.h).

void CpuReset();

}  // namespace machine
