// The run-time library that the show's code is written against, as a
// Pascal run-time of the time gives it: port access, interrupts, software
// interrupts, memory by segment and offset, the heap, the CPU time that the
// program's work costs, the random generator, real functions, the
// calibrated delay, the keyboard and console of the CRT unit, standard
// error, and program termination. Everything here goes through the virtual
// PC. This header (with machine/types.h and machine/program_data.h) is all
// that the show's code sees of the PC: it names nothing in namespace
// machine itself (scripts/check-layers.py holds it to that).
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/clock.h"
#include "machine/cpu.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/types.h"

// ---- Ports and interrupts ---------------------------------------------------

inline uint8_t PortIn(uint16_t port) {
  return machine::PortIn8(port);
}
inline void PortOut(uint16_t port, uint8_t value) {
  machine::PortOut8(port, value);
}
inline uint16_t PortInW(uint16_t port) {
  return machine::PortIn16(port);
}
inline void PortOutW(uint16_t port, uint16_t value) {
  machine::PortOut16(port, value);
}
inline void DisableInterrupts() {
  machine::DisableInterrupts();
}
inline void EnableInterrupts() {
  machine::EnableInterrupts();
}
inline void Intr(uint8_t vector, Registers& r) {
  machine::Intr(vector, r);
}

// The address of one of the program's far procedures (an interrupt routine
// or a handler), for an interrupt vector or a procedure argument.
inline FarPtr FarAddress(machine::FarProc fn, std::string_view name = {}) {
  return machine::RegisterFarProc(fn, name);
}
inline void CallFar(FarPtr p) {
  machine::CallFar(p);
}
// A call of the routine at p as an interrupt makes it (flags pushed, far
// call): the chain from an interrupt routine to the vector's previous owner.
using machine::CallInterruptRoutine;

// ---- Memory -------------------------------------------------------------------

// The PC's memory by segment and offset: a pointer to seg:off, and bytes and
// words read and written there (the Mem and MemW arrays of the time).
using machine::MemPtr;
using machine::PeekB;
using machine::PeekW;
using machine::PokeB;
using machine::PokeW;
// The far pointer, offset 0 to 15, of a place in the PC's memory (a pointer
// that MemPtr gave).
inline FarPtr FarPointerTo(const void* p) {
  const auto linear = uint32_t(static_cast<const uint8_t*>(p) - machine::gMemory);
  return FarPtr{uint16_t(linear & 15), uint16_t(linear >> 4)};
}

// A heap block of `size` bytes (1 to 65520) at offset 0 of its segment. When
// none can be had the program ends with run-time error 203.
FarPtr GetMem(uint32_t size);
// Returns a block with the size it was allocated with (a wrong pointer or
// size is run-time error 204).
void FreeMem(FarPtr p, uint32_t size);

// ---- CPU time -------------------------------------------------------------------

// What the program's own work costs, in cycles of the reference 486: every
// procedure charges its work (CpuCharge), and copies to or from video memory
// their bus time (CpuChargeVideoWords, in 16-bit transfers).
using machine::CpuCharge;
using machine::CpuChargeVideoWords;

// CpuCharge for a tight loop that stores into the PC's memory at every step:
// to the compiler a byte stored there could be the charge itself, which it
// would then reload for every step. The work is held here and turns into
// time at the very charges where CpuCharge would turn it; Charge returns
// true when it did (time passed, and interrupt routines may have run). The
// work goes back to the clock when it ends: no CpuCharge while it lives.
class HeldCharge {
 public:
  HeldCharge() : work_(machine::gChargedWork256), per_cycle_(machine::gPsPerRefCycle256) {}
  HeldCharge(const HeldCharge&) = delete;
  HeldCharge& operator=(const HeldCharge&) = delete;
  ~HeldCharge() { machine::gChargedWork256 = work_; }
  bool Charge(uint32_t ref_cycles) {
    work_ += uint64_t(ref_cycles) * per_cycle_;
    if (work_ < machine::kChargeQuantum256) return false;
    machine::gChargedWork256 = work_;
    machine::CpuSync();
    work_ = machine::gChargedWork256;
    return true;
  }
  // How many charges of ref_cycles each turn no work into time (all of them
  // return false); Add takes them at once.
  uint64_t Room(uint32_t ref_cycles) const {
    if (work_ >= machine::kChargeQuantum256) return 0;
    return (machine::kChargeQuantum256 - 1 - work_) / (uint64_t(ref_cycles) * per_cycle_);
  }
  void Add(uint64_t ref_cycles) { work_ += ref_cycles * per_cycle_; }

 private:
  uint64_t work_;
  uint64_t per_cycle_;
};

// ---- Random numbers -------------------------------------------------------------

// The generator's state; 0 at program start.
extern uint32_t RandSeed;
// What a call of Random costs, in reference cycles.
constexpr uint32_t kCostRandom = 40;
// The generator's step on a seed: the next seed, and from it a uniform
// integer from 0 to n - 1 (0 for n = 0).
inline uint16_t RandomStep(uint32_t& seed, uint16_t n) {
  seed = seed * 134775813u + 1u;
  return uint16_t((uint64_t(seed) * n) >> 32);
}
// Random(n): the step on RandSeed. Inline: the show draws noise with a call
// per pixel.
inline uint16_t Random(uint16_t n) {
  machine::CpuCharge(kCostRandom);
  return RandomStep(RandSeed, n);
}
// Seeds the generator from the time of day (DOS function 2Ch).
void Randomize();

// ---- Real arithmetic ----------------------------------------------------------

double Sin(double x);
double Cos(double x);
// The nearest integer, an exact half going to the even neighbour.
int32_t Round(double x);

// ---- Delay, keyboard, console -----------------------------------------------

// The calibrated delay: busy for `ms` milliseconds of machine time.
void Delay(uint16_t ms);
// Whether a character is waiting (the BIOS keyboard buffer).
bool KeyPressed();
// Reads one character, waiting for it. An extended key reads as 0 and then,
// at the next call, as its scan code.
char ReadKey();
// Console output at the cursor of the screen.
void Write(std::string_view text);
void WriteLn(std::string_view text = {});
// A line to DOS's standard error (handle 2), with its CR LF.
void WriteStandardError(std::string_view text);

// ---- Program end ----------------------------------------------------------------

[[noreturn]] void Halt(uint8_t code);
// Ends the program with a run-time error: its message on the console and
// the error number as the exit code (203: heap overflow; 204: invalid
// pointer operation).
[[noreturn]] void RunError(uint8_t code);

namespace machine {
// Program start: the coprocessor check, then the keyboard and console.
void RuntimeStartup();
}  // namespace machine
