// ROM BIOS services of the virtual PC.
#include "machine/bios.h"

#include <cstring>
#include <optional>

#include "machine/clock.h"
#include "machine/cpu.h"
#include "machine/devices/vga.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/rom_font.h"
#include "machine/sink.h"

namespace machine {

namespace {

// BIOS data area offsets (segment 40h).
constexpr uint16_t kBdaLpt1 = 0x08;
constexpr uint16_t kBdaEquipment = 0x10;
constexpr uint16_t kEquipmentCoprocessor = 0x0002;
constexpr uint16_t kBdaMemoryKb = 0x13;
constexpr uint16_t kBdaShiftFlags = 0x17;
constexpr uint16_t kBdaKbdHead = 0x1A;
constexpr uint16_t kBdaKbdTail = 0x1C;
constexpr uint16_t kBdaKbdBuffer = 0x1E;
constexpr uint16_t kBdaKbdBufferEnd = 0x3E;
constexpr uint16_t kBdaVideoMode = 0x49;
constexpr uint16_t kBdaColumns = 0x4A;
constexpr uint16_t kBdaCursor = 0x50;  // page 0: column, row
constexpr uint16_t kBdaTicks = 0x6C;
constexpr uint16_t kBdaMidnight = 0x70;
constexpr uint16_t kBdaKbdStart = 0x80;
constexpr uint16_t kBdaKbdEnd = 0x82;
constexpr uint16_t kBdaRows = 0x84;
constexpr uint32_t kTicksPerDay = 0x1800B0;

// ROM entry points, at the addresses of a PC BIOS where it has them.
constexpr FarPtr kInt08{0xFEA5, 0xF000};
constexpr FarPtr kInt09{0xE987, 0xF000};
constexpr FarPtr kInt10{0xF065, 0xF000};
constexpr FarPtr kInt16{0xE82E, 0xF000};
constexpr FarPtr kInt1A{0xFE6E, 0xF000};
constexpr FarPtr kInt71{0xE000, 0xF000};
constexpr FarPtr kIrqMaster{0xE010, 0xF000};
constexpr FarPtr kIrqSlave{0xE020, 0xF000};
constexpr FarPtr kIret{0xFF53, 0xF000};

bool gExtendedPrefix = false;

// What a keyboard service call costs, in reference cycles.
constexpr uint32_t kCostKeyboardService = 60;

// The last keyboard test (INT 16h AH=01h) that found nothing waiting: the
// machine as it left it, and the work the program charged between it and
// the test before (the polling loop's own charge), if that one found
// nothing either.
struct KeyPoll {
  bool empty = false;
  VTime now = 0;
  uint64_t work256 = 0;
  uint64_t ports = 0, events = 0, interrupts = 0;
  bool gap_known = false;
  uint64_t gap256 = 0;
};
KeyPoll gKeyPoll;

void Eoi(uint16_t port) {
  PortOut8(port, 0x20);
}

// ---- INT 08h: timer tick --------------------------------------------------

void Int08(Registers&) {
  uint32_t t = BiosTicks() + 1;
  if (t >= kTicksPerDay) {
    t = 0;
    PokeB(kBiosDataSeg, kBdaMidnight, 1);
  }
  PokeW(kBiosDataSeg, kBdaTicks, uint16_t(t));
  PokeW(kBiosDataSeg, kBdaTicks + 2, uint16_t(t >> 16));
  Registers r;
  Intr(0x1C, r);
  Eoi(0x20);
}

// ---- INT 09h: keyboard ----------------------------------------------------

// Scan code set 1 to ASCII, unshifted and shifted, for codes 00h-39h.
const char kAscii[2][0x3A] = {
    {0,   27,  '1', '2', '3', '4', '5', '6', '7', '8', '9',  '0', '-', '=',  8,
     9,   'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p',  '[', ']', 13,   0,
     'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,   '\\', 'z',
     'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/', 0,   '*',  0,   ' '},
    {0,   27,  '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 8,
     9,   'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 13,  0,
     'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z',
     'X', 'C', 'V', 'B', 'N', 'M', '<', '>', '?', 0,   '*', 0,   ' '},
};

void BufferKey(uint16_t key) {
  uint16_t tail = PeekW(kBiosDataSeg, kBdaKbdTail);
  uint16_t next = uint16_t(tail + 2);
  if (next >= kBdaKbdBufferEnd) next = kBdaKbdBuffer;
  if (next == PeekW(kBiosDataSeg, kBdaKbdHead)) return;  // buffer full: the BIOS beeps
  PokeW(kBiosDataSeg, tail, key);
  PokeW(kBiosDataSeg, kBdaKbdTail, next);
}

void Int09(Registers&) {
  uint8_t code = PortIn8(0x60);
  if (code == 0xE0) {
    gExtendedPrefix = true;
  } else {
    bool extended = gExtendedPrefix;
    gExtendedPrefix = false;
    uint8_t flags = PeekB(kBiosDataSeg, kBdaShiftFlags);
    uint8_t key = code & 0x7F;
    bool up = code & 0x80;
    uint8_t bit = key == 0x2A   ? 0x02
                  : key == 0x36 ? 0x01
                  : key == 0x1D ? 0x04
                  : key == 0x38 ? 0x08
                                : 0;
    if (bit && !(extended && (key == 0x2A || key == 0x36))) {
      flags = up ? uint8_t(flags & ~bit) : uint8_t(flags | bit);
      PokeB(kBiosDataSeg, kBdaShiftFlags, flags);
    } else if (!up) {
      char ascii = 0;
      if (!extended && key < 0x3A) {
        bool shift = flags & 0x03;
        ascii = kAscii[shift ? 1 : 0][key];
        if (flags & 0x04 && ascii >= 'a' && ascii <= 'z') ascii = char(ascii - 'a' + 1);
        if (flags & 0x08) ascii = 0;
      }
      if (extended && key == 0x1C) ascii = 13;
      if (ascii || (key != 0 && key != 0x2A && key != 0x36 && key != 0x1D && key != 0x38))
        BufferKey(uint16_t((key << 8) | uint8_t(ascii)));
    }
  }
  Eoi(0x20);
}

// ---- INT 10h: video -------------------------------------------------------

uint8_t Columns() {
  return VgaMode() == 0x13 ? 40 : 80;
}

void SetCursor(uint8_t row, uint8_t col) {
  PokeB(kBiosDataSeg, kBdaCursor, col);
  PokeB(kBiosDataSeg, kBdaCursor + 1, row);
}

void ScrollUp() {
  if (VgaMode() == 0x13) {
    uint8_t* vram = MemPtr(kVgaSeg);
    std::memmove(vram, vram + 320 * 8, 320 * 192);
    std::memset(vram + 320 * 192, 0, 320 * 8);
  } else {
    uint8_t* text = MemPtr(kTextSeg);
    std::memmove(text, text + 160, 160 * 24);
    for (int i = 0; i < 80; ++i) PokeW(kTextSeg, uint16_t(160 * 24 + 2 * i), 0x0700 | ' ');
  }
}

void PutGlyph(uint8_t row, uint8_t col, uint8_t ch, uint8_t colour) {
  if (VgaMode() == 0x13) {
    FarPtr font = GetIvtEntry(0x43);
    for (int y = 0; y < 8; ++y) {
      uint8_t bits = PeekB(font.seg, uint16_t(font.off + ch * 8 + y));
      for (int x = 0; x < 8; ++x)
        if (bits & (0x80 >> x)) PokeB(kVgaSeg, uint16_t((row * 8 + y) * 320 + col * 8 + x), colour);
    }
  } else {
    PokeB(kTextSeg, uint16_t((row * 80 + col) * 2), ch);
  }
}

void Teletype(char c, uint8_t colour) {
  uint8_t col = PeekB(kBiosDataSeg, kBdaCursor);
  uint8_t row = PeekB(kBiosDataSeg, kBdaCursor + 1);
  switch (c) {
    case '\r':
      col = 0;
      break;
    case '\n':
      ++row;
      break;
    case '\b':
      if (col) --col;
      break;
    case '\a':
      break;
    default:
      PutGlyph(row, col, uint8_t(c), colour);
      if (++col >= Columns()) {
        col = 0;
        ++row;
      }
  }
  if (row >= 25) {
    ScrollUp();
    row = 24;
  }
  SetCursor(row, col);
}

void Int10(Registers& r) {
  switch (r.ah()) {
    case 0x00: {
      uint8_t mode = r.al() & 0x7F;
      if (mode != 0x13) mode = 0x03;
      VgaSetMode(mode, r.al() & 0x80);
      PokeB(kBiosDataSeg, kBdaVideoMode, mode);
      PokeW(kBiosDataSeg, kBdaColumns, mode == 0x13 ? 40 : 80);
      PokeB(kBiosDataSeg, kBdaRows, 24);
      SetCursor(0, 0);
      SetIvtEntry(0x43, kRomFont8x8);
      CpuCharge(20000);  // a mode set reprograms the whole chip
      break;
    }
    case 0x02:
      SetCursor(r.dh(), r.dl());
      break;
    case 0x03:
      r.set_dl(PeekB(kBiosDataSeg, kBdaCursor));
      r.set_dh(PeekB(kBiosDataSeg, kBdaCursor + 1));
      r.cx = 0x0607;
      break;
    case 0x0E:
      BiosTeletype(char(r.al()));
      break;
    case 0x0F:
      r.set_al(VgaMode());
      r.set_ah(Columns());
      r.set_bh(0);
      break;
    case 0x11:
      if (r.al() == 0x30) {
        FarPtr p = kRomFont8x8;
        switch (r.bh()) {
          case 0x00:
            p = GetIvtEntry(0x1F);
            break;
          case 0x01:
            p = GetIvtEntry(0x43);
            break;
          case 0x03:
            p = kRomFont8x8;
            break;
          case 0x04:
            p = FarPtr{uint16_t(kRomFont8x8.off + 1024), kRomFont8x8.seg};
            break;
          default:
            break;
        }
        r.es = p.seg;
        r.bp = p.off;
        r.cx = 8;
        r.set_dl(24);
      }
      break;
    default:
      break;
  }
}

// ---- INT 16h: keyboard services ------------------------------------------

bool BufferEmpty() {
  return PeekW(kBiosDataSeg, kBdaKbdHead) == PeekW(kBiosDataSeg, kBdaKbdTail);
}

uint16_t BufferPeek() {
  return PeekW(kBiosDataSeg, PeekW(kBiosDataSeg, kBdaKbdHead));
}

void BufferPop() {
  uint16_t head = uint16_t(PeekW(kBiosDataSeg, kBdaKbdHead) + 2);
  if (head >= kBdaKbdBufferEnd) head = kBdaKbdBuffer;
  PokeW(kBiosDataSeg, kBdaKbdHead, head);
}

// The work charged since the last empty keyboard test, when nothing else
// happened in between (no time passed, no port access, no event, no
// interrupt) and the gap before it was the same: a polling loop that
// repeats itself. Otherwise nullopt.
std::optional<uint64_t> RepeatedPollGap() {
  KeyPoll& p = gKeyPoll;
  if (!p.empty || Now() != p.now || PortAccessCount() != p.ports || EventsRun() != p.events ||
      InterruptCount() != p.interrupts || gChargedWork256 < p.work256) {
    p.gap_known = false;
    return std::nullopt;
  }
  const uint64_t gap = gChargedWork256 - p.work256;
  if (!p.gap_known || gap != p.gap256) {
    p.gap_known = true;
    p.gap256 = gap;
    return std::nullopt;
  }
  return gap;
}

// A loop that only polls the keyboard: this test (not yet charged) stands
// for the loop's repeats up to just before the next event, each charged
// what it costs (the loop's own work and the service's), so that the clock
// reaches the event at the very poll that would have reached it. Nothing
// can arrive before that event.
void SkipIdlePolls(uint64_t gap256) {
  // The loop's own work turns into time only at the poll, whatever fraction
  // of a picosecond each repeat starts with.
  if (gap256 + 256 > kChargeQuantum256) return;
  const uint64_t service = uint64_t{kCostKeyboardService} * gPsPerRefCycle256;
  const uint64_t per_poll = gap256 + service;
  const VTime next = NextEventTime();
  if (next == UINT64_MAX || next <= Now()) return;
  // This poll ends at Now() + (charged + service) / 256, each repeat
  // per_poll later: take the repeats that end before `next`.
  const u128 room = u128(next - Now()) * 256;
  const u128 first = u128(gChargedWork256) + service;
  if (room <= first) return;
  const u128 repeats = (room - first - 1) / per_poll;
  gChargedWork256 += uint64_t(repeats) * per_poll;
}

void Int16(Registers& r) {
  const std::optional<uint64_t> gap = RepeatedPollGap();
  const bool key_test = r.ah() == 0x01 || r.ah() == 0x11;
  if (key_test && gap && BufferEmpty()) SkipIdlePolls(*gap);
  CpuCharge(kCostKeyboardService);
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      // Wait with interrupts on until the keyboard routine has stored a key.
      EnableInterrupts();
      while (BufferEmpty()) {
        VTime next = NextEventTime();
        if (next == UINT64_MAX) MachineFault("machine fault: waiting for a key that cannot come");
        SpendTime(next > Now() ? next - Now() : 0);
      }
      r.ax = BufferPeek();
      BufferPop();
      break;
    case 0x01:
    case 0x11:
      CpuSync();
      if (BufferEmpty()) {
        r.flags |= Registers::kZero;
        gKeyPoll.empty = true;
        gKeyPoll.now = Now();
        gKeyPoll.work256 = gChargedWork256;
        gKeyPoll.ports = PortAccessCount();
        gKeyPoll.events = EventsRun();
        gKeyPoll.interrupts = InterruptCount();
        return;
      }
      r.flags &= uint16_t(~Registers::kZero);
      r.ax = BufferPeek();
      break;
    case 0x02:
      r.set_al(PeekB(kBiosDataSeg, kBdaShiftFlags));
      break;
    default:
      break;
  }
  gKeyPoll = KeyPoll{};
}

// ---- INT 1Ah: time of day --------------------------------------------------

void Int1A(Registers& r) {
  if (r.ah() == 0x00) {
    uint32_t t = BiosTicks();
    r.cx = uint16_t(t >> 16);
    r.dx = uint16_t(t);
    r.set_al(PeekB(kBiosDataSeg, kBdaMidnight));
    PokeB(kBiosDataSeg, kBdaMidnight, 0);
  }
}

// ---- Interrupt lines without a program routine ----------------------------

// IRQ 9 arrives here: a card set to IRQ 2 on an AT raises line 9, and the
// BIOS hands it on to INT 0Ah after the slave's end of interrupt.
void Int71(Registers&) {
  Eoi(0xA0);
  Registers r;
  Intr(0x0A, r);
}

void IrqMasterDefault(Registers&) {
  Eoi(0x20);
}
void IrqSlaveDefault(Registers&) {
  Eoi(0xA0);
  Eoi(0x20);
}
void Iret(Registers&) {}

}  // namespace

uint32_t BiosTicks() {
  return uint32_t(PeekW(kBiosDataSeg, kBdaTicks)) |
         (uint32_t(PeekW(kBiosDataSeg, kBdaTicks + 2)) << 16);
}

void BiosTeletype(char c) {
  Teletype(c, 15);
  CurrentSink().OnConsole(c);
}

bool BiosCoprocessorFitted() {
  return (PeekW(kBiosDataSeg, kBdaEquipment) & kEquipmentCoprocessor) != 0;
}

void BiosReset(uint32_t time_of_day_cs, bool coprocessor) {
  RegisterRomService(kInt08, Int08, "BIOS timer tick");
  RegisterRomService(kInt09, Int09, "BIOS keyboard");
  RegisterRomService(kInt10, Int10, "video BIOS");
  RegisterRomService(kInt16, Int16, "BIOS keyboard services");
  RegisterRomService(kInt1A, Int1A, "BIOS time of day");
  RegisterRomService(kInt71, Int71, "BIOS IRQ 9 redirect");
  RegisterRomService(kIrqMaster, IrqMasterDefault, "BIOS default IRQ 0-7");
  RegisterRomService(kIrqSlave, IrqSlaveDefault, "BIOS default IRQ 8-15");
  RegisterRomService(kIret, Iret, "BIOS IRET");

  for (int v = 0; v < 256; ++v) SetIvtEntry(uint8_t(v), kIret);
  for (int v = 0x08; v <= 0x0F; ++v) SetIvtEntry(uint8_t(v), kIrqMaster);
  for (int v = 0x70; v <= 0x77; ++v) SetIvtEntry(uint8_t(v), kIrqSlave);
  SetIvtEntry(0x08, kInt08);
  SetIvtEntry(0x09, kInt09);
  SetIvtEntry(0x10, kInt10);
  SetIvtEntry(0x16, kInt16);
  SetIvtEntry(0x1A, kInt1A);
  SetIvtEntry(0x71, kInt71);
  SetIvtEntry(0x43, kRomFont8x8);
  SetIvtEntry(0x1F, FarPtr{uint16_t(kRomFont8x8.off + 1024), kRomFont8x8.seg});

  std::memcpy(MemPtr(kRomFont8x8), RomFont8x8, sizeof RomFont8x8);
  // The system BIOS's copy of the first half at F000:FA6E.
  std::memcpy(MemPtr(kSystemBiosSeg, 0xFA6E), RomFont8x8, 1024);

  PokeW(kBiosDataSeg, kBdaLpt1, 0x378);
  PokeW(kBiosDataSeg, kBdaLpt1 + 2, 0x278);
  // Printers, 80x25 colour, floppy drives, and the coprocessor if fitted.
  uint16_t equipment = 0x4061;
  if (coprocessor) equipment |= kEquipmentCoprocessor;
  PokeW(kBiosDataSeg, kBdaEquipment, equipment);
  PokeW(kBiosDataSeg, kBdaMemoryKb, 640);
  PokeW(kBiosDataSeg, kBdaKbdHead, kBdaKbdBuffer);
  PokeW(kBiosDataSeg, kBdaKbdTail, kBdaKbdBuffer);
  PokeW(kBiosDataSeg, kBdaKbdStart, kBdaKbdBuffer);
  PokeW(kBiosDataSeg, kBdaKbdEnd, kBdaKbdBufferEnd);
  PokeB(kBiosDataSeg, kBdaVideoMode, 0x03);
  PokeW(kBiosDataSeg, kBdaColumns, 80);
  PokeB(kBiosDataSeg, kBdaRows, 24);
  uint32_t ticks = uint32_t(uint64_t(time_of_day_cs % 8640000) * 1193180 / 6553600);
  PokeW(kBiosDataSeg, kBdaTicks, uint16_t(ticks));
  PokeW(kBiosDataSeg, kBdaTicks + 2, uint16_t(ticks >> 16));
  gExtendedPrefix = false;
  gKeyPoll = KeyPoll{};
  VgaSetMode(0x03);
}

}  // namespace machine
