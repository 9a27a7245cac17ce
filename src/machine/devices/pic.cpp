// 8259A interrupt controllers: initialisation words, masks, fixed priority,
// non-specific and specific end of interrupt, IRR/ISR reads, the cascade.
#include "machine/devices/pic.h"

#include <bit>

#include "machine/clock.h"
#include "machine/ports.h"

namespace machine {

namespace {

struct Pic {
  uint8_t irr = 0;  // interrupt request register
  uint8_t isr = 0;  // in-service register
  uint8_t imr = 0xFF;
  uint8_t vector_base = 0;
  uint8_t init_step = 0;  // 0: ready; 2, 3, 4: next ICW expected
  bool icw4_needed = false;
  bool single = false;
  bool read_isr = false;  // OCW3 read register select
  bool auto_eoi = false;
};

Pic gPic[2];

// Highest-priority set bit (bit 0 highest), or -1.
int Highest(uint8_t bits) {
  return bits ? std::countr_zero(bits) : -1;
}

// The line a chip would present now, or -1. Lines below the highest line in
// service may interrupt it (fully nested mode); the same or lower may not.
int Pending(const Pic& p, uint8_t extra_irr) {
  uint8_t req = uint8_t((p.irr | extra_irr) & ~p.imr);
  int line = Highest(req);
  if (line < 0) return -1;
  int in_service = Highest(p.isr);
  if (in_service >= 0 && in_service <= line) return -1;
  return line;
}

uint8_t SlaveOutput() {
  return Pending(gPic[1], 0) >= 0 ? 0x04 : 0x00;
}

// The CPU's delivery is asked again whenever a change (a request, a mask,
// an end of interrupt, a fresh start) leaves a request to present.
bool Presenting() {
  const Pic& m = gPic[0];
  if (((m.irr & ~m.imr) | (gPic[1].irr & ~gPic[1].imr)) == 0) return false;
  return Pending(m, SlaveOutput()) >= 0;
}

void NoteChange() {
  if (Presenting()) InterruptsMayBeDue();
}

void WriteCommand(Pic& p, uint8_t v) {
  if (v & 0x10) {  // ICW1
    p.init_step = 2;
    p.icw4_needed = (v & 0x01) != 0;
    p.single = (v & 0x02) != 0;
    p.imr = 0;
    p.isr = 0;
    p.irr = 0;
    p.read_isr = false;
    p.auto_eoi = false;
    return;
  }
  if ((v & 0x18) == 0x00) {  // OCW2
    uint8_t cmd = v >> 5;
    if (cmd == 1) {  // non-specific EOI
      int line = Highest(p.isr);
      if (line >= 0) p.isr = uint8_t(p.isr & ~(1 << line));
    } else if (cmd == 3) {  // specific EOI
      p.isr = uint8_t(p.isr & ~(1 << (v & 7)));
    }
    return;
  }
  if ((v & 0x18) == 0x08) {  // OCW3
    if (v & 0x02) p.read_isr = (v & 0x01) != 0;
  }
}

void WriteData(Pic& p, uint8_t v) {
  switch (p.init_step) {
    case 2:
      p.vector_base = uint8_t(v & 0xF8);
      p.init_step = p.single ? (p.icw4_needed ? 4 : 0) : 3;
      return;
    case 3:
      p.init_step = p.icw4_needed ? 4 : 0;
      return;
    case 4:
      p.auto_eoi = (v & 0x02) != 0;
      p.init_step = 0;
      return;
    default:
      p.imr = v;
  }
}

uint8_t PortRead(void* ctx, uint16_t port) {
  Pic& p = *static_cast<Pic*>(ctx);
  if (port & 1) return p.imr;
  return p.read_isr ? p.isr : uint8_t(p.irr | (&p == &gPic[0] ? SlaveOutput() : 0));
}

void PortWrite(void* ctx, uint16_t port, uint8_t v) {
  Pic& p = *static_cast<Pic*>(ctx);
  if (port & 1)
    WriteData(p, v);
  else
    WriteCommand(p, v);
  NoteChange();
}

void Init(Pic& p, uint8_t base, uint8_t mask) {
  p = Pic{};
  p.vector_base = base;
  p.imr = mask;
}

}  // namespace

void PicRequest(int line) {
  if (line < 0 || line > 15) return;
  Pic& p = gPic[line >> 3];
  p.irr = uint8_t(p.irr | (1 << (line & 7)));
  NoteChange();
}

void PicCancel(int line) {
  if (line < 0 || line > 15) return;
  Pic& p = gPic[line >> 3];
  p.irr = uint8_t(p.irr & ~(1 << (line & 7)));
}

int PicAcknowledge() {
  Pic& m = gPic[0];
  // Asked after every event and port access: most often nothing is asking.
  if (((m.irr & ~m.imr) | (gPic[1].irr & ~gPic[1].imr)) == 0) return -1;
  int line = Pending(m, SlaveOutput());
  if (line < 0) return -1;
  if (line == 2 && SlaveOutput()) {
    Pic& s = gPic[1];
    int sline = Pending(s, 0);
    s.irr = uint8_t(s.irr & ~(1 << sline));
    if (!s.auto_eoi) s.isr = uint8_t(s.isr | (1 << sline));
    if (!m.auto_eoi) m.isr = uint8_t(m.isr | 0x04);
    m.irr = uint8_t(m.irr & ~0x04);
    return s.vector_base + sline;
  }
  m.irr = uint8_t(m.irr & ~(1 << line));
  if (!m.auto_eoi) m.isr = uint8_t(m.isr | (1 << line));
  return m.vector_base + line;
}

bool PicPresenting() {
  return Presenting();
}

uint8_t PicImr(int chip) {
  return gPic[chip & 1].imr;
}
uint8_t PicIsr(int chip) {
  return gPic[chip & 1].isr;
}

void PicReset() {
  // As the BIOS leaves them at boot: vectors 08h and 70h; the timer, the
  // keyboard, the cascade and the floppy unmasked on the master, IRQ 9
  // (the IRQ 2 redirect) and 14 on the slave.
  Init(gPic[0], 0x08, 0xB8);
  Init(gPic[1], 0x70, 0xBD);
  InterruptsMayBeDue();
  PortHandlers h{PortRead, PortWrite, &gPic[0]};
  PortRegister(0x20, h);
  PortRegister(0x21, h);
  h.ctx = &gPic[1];
  PortRegister(0xA0, h);
  PortRegister(0xA1, h);
}

}  // namespace machine
