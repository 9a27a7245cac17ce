// The run-time library on the virtual PC.
#include "machine/runtime.h"

#include <cmath>
#include <string>

#include "machine/bios.h"
#include "machine/dos.h"
#include "machine/heap.h"
#include "machine/program_data.h"

// Carries out the show's run-time calls on the virtual PC. Keyboard, console, time of day and exit
// go through software interrupts, while memory comes from the machine's heap and arithmetic
// charges CPU cycles before using the C++ library. The seed and the pending scan code are
// registered as program data, so each load restores them. Heap failures end in RunError, which
// prints and then halts.
uint32_t RandSeed = 0;

namespace {
// A scan code waiting to be returned by the next ReadKey.
uint8_t gPendingScan = 0;
}  // namespace

PROGRAM_DATA(RandSeed, gPendingScan);

FarPtr GetMem(uint32_t size) {
  machine::CpuCharge(200);
  FarPtr p = machine::HeapAlloc(size);
  if (p.is_null()) RunError(203);
  return p;
}

void FreeMem(FarPtr p, uint32_t size) {
  machine::CpuCharge(200);
  if (!machine::HeapFree(p, size)) RunError(204);
}

void Randomize() {
  Registers r;
  r.ax = 0x2C00;
  Intr(0x21, r);
  // DOS returns hour and minute in CX, seconds and hundredths in DX: 20:00:00.00 gives the seed
  // 00001400h.
  RandSeed = (uint32_t(r.dx) << 16) | r.cx;
}

double Sin(double x) {
  machine::CpuCharge(250);
  return std::sin(x);
}

double Cos(double x) {
  machine::CpuCharge(250);
  return std::cos(x);
}

int32_t Round(double x) {
  machine::CpuCharge(30);
  double r = std::nearbyint(x);  // the default rounding mode: to nearest, ties to even
  return int32_t(r);
}

void Delay(uint16_t ms) {
  // Turns work already charged into time first, so the delay is added after it.
  machine::CpuSync();
  machine::SpendTime(machine::VTime(ms) * machine::kPsPerMs);
}

bool KeyPressed() {
  if (gPendingScan) return true;
  Registers r;
  r.ax = 0x0100;
  Intr(0x16, r);
  return !(r.flags & Registers::kZero);
}

char ReadKey() {
  if (gPendingScan) {
    char c = char(gPendingScan);
    gPendingScan = 0;
    return c;
  }
  Registers r;
  r.ax = 0x0000;
  Intr(0x16, r);
  // An extended key has character 0: F1 returns 0 now and 3Bh at the next call, and KeyPressed
  // stays true in between.
  if (r.al() == 0) gPendingScan = r.ah();
  return char(r.al());
}

void Write(std::string_view text) {
  for (char c : text) {
    Registers r;
    // The cast to uint8_t stops a character from 80h up from sign-extending over the function
    // number in AH.
    r.ax = uint16_t(0x0E00 | uint8_t(c));
    Intr(0x10, r);
  }
}

void WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void WriteStandardError(std::string_view text) {
  const auto size = uint32_t(text.size() + 2);
  // DOS takes the text at DS:DX, so it must first be copied into the PC's own memory.
  const FarPtr p = GetMem(size);
  for (size_t i = 0; i < text.size(); ++i) PokeB(p.seg, uint16_t(p.off + i), uint8_t(text[i]));
  PokeB(p.seg, uint16_t(p.off + text.size()), '\r');
  PokeB(p.seg, uint16_t(p.off + text.size() + 1), '\n');
  Registers r;
  r.set_ah(0x40);
  r.bx = 2;
  r.cx = uint16_t(size);
  r.ds = p.seg;
  r.dx = p.off;
  Intr(0x21, r);
  FreeMem(p, size);
}

void Halt(uint8_t code) {
  Registers r;
  r.ax = uint16_t(0x4C00 | code);
  Intr(0x21, r);
  machine::ProgramTerminate(code);  // not reached: DOS does not return
}

void RunError(uint8_t code) {
  WriteLn("Runtime error " + std::to_string(code));
  Halt(code);
}

namespace machine {

void RuntimeStartup() {
  if (!BiosCoprocessorFitted()) {
    WriteLn("Numeric co-processor required");
    Halt(255);
  }
}

}  // namespace machine
