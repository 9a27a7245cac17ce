// DOS kernel services of the virtual PC.
#include "machine/dos.h"

#include <cstdio>

#include "machine/bios.h"
#include "machine/clock.h"
#include "machine/cpu.h"
#include "machine/memory.h"
#include "machine/sink.h"
#include "machine/sound_setup.h"

namespace machine {

namespace {

// Answers INT 21h and INT 20h with host functions that take their arguments from Registers and
// leave results there. DosReset registers each handler at a fixed address and points its interrupt
// vector there. Console text goes through ConsoleOut to INT 10h, while handle 2 goes to the host's
// stderr. Both ways of terminating meet in ProgramTerminate, which leaves by an exception instead
// of returning.
constexpr FarPtr kInt21{0x0040, 0x0100};
constexpr FarPtr kInt20{0x0030, 0x0100};

void ConsoleOut(char c) {
  Registers r;
  r.ax = uint16_t(0x0E00 | uint8_t(c));
  Intr(0x10, r);
}

void Int21(Registers& r) {
  switch (r.ah()) {
    case 0x02:
      ConsoleOut(char(r.dl()));
      break;
    case 0x09: {  // $-terminated string at DS:DX
      for (uint16_t off = r.dx;; ++off) {
        char c = char(PeekB(r.ds, off));
        if (c == '$') break;
        ConsoleOut(c);
      }
      break;
    }
    case 0x25:
      SetIvtEntry(r.al(), FarPtr{r.dx, r.ds});
      break;
    case 0x2A:
      r.cx = 1995;
      r.dx = 0x0A1C;  // 28 October
      r.set_al(6);
      break;
    case 0x2C: {
      DosTime t = DosTimeOfDay();
      r.set_ch(t.hour);
      r.set_cl(t.minute);
      r.set_dh(t.second);
      r.set_dl(t.hundredths);
      break;
    }
    case 0x30:
      r.ax = 0x0005;  // DOS 5.0
      r.bx = 0;
      r.cx = 0;
      break;
    case 0x35: {
      FarPtr p = GetIvtEntry(r.al());
      r.es = p.seg;
      r.bx = p.off;
      break;
    }
    case 0x40:  // write to handle: standard output reaches the console; standard
                // error reaches the host's, so that a notice does not draw over the picture
      if (r.bx == 1 || r.bx == 2) {
        // The offset wraps at 64K, so a buffer running past the end of DS continues at its start.
        for (uint16_t i = 0; i < r.cx; ++i) {
          const char c = char(PeekB(r.ds, uint16_t(r.dx + i)));
          if (r.bx == 2)
            std::fputc(c, stderr);
          else
            ConsoleOut(c);
        }
        r.ax = r.cx;
        r.flags &= uint16_t(~Registers::kCarry);
      } else {
        r.ax = 6;  // invalid handle
        r.flags |= Registers::kCarry;
      }
      break;
    case 0x4C:
      // No break is needed, because this call throws and cannot run on into the default case.
      ProgramTerminate(r.al());
    default:
      r.flags |= Registers::kCarry;
      r.ax = 1;  // invalid function
      break;
  }
}

void Int20(Registers&) {
  ProgramTerminate(0);
}

}  // namespace

void ProgramTerminate(uint8_t code) {
  // The sound is flushed before OnExit, so the sink has it when told of the exit; the throw comes
  // last because nothing after it runs.
  CpuSync();
  SoundHardwareFlush();
  CurrentSink().OnExit(code);
  throw ProgramExit{code};
}

DosTime DosTimeOfDay() {
  // A tick lasts 65536/1193180 s. 1000 ticks give 5492 hundredths, or 0:00:54.92; the 64-bit
  // product keeps larger counts from overflowing.
  uint64_t cs = uint64_t(BiosTicks()) * 6553600 / 1193180;  // hundredths since midnight
  DosTime t;
  t.hundredths = uint8_t(cs % 100);
  t.second = uint8_t(cs / 100 % 60);
  t.minute = uint8_t(cs / 6000 % 60);
  t.hour = uint8_t(cs / 360000 % 24);
  return t;
}

void DosReset() {
  RegisterRomService(kInt21, Int21, "DOS");
  RegisterRomService(kInt20, Int20, "DOS terminate");
  SetIvtEntry(0x21, kInt21);
  SetIvtEntry(0x20, kInt20);
}

}  // namespace machine
