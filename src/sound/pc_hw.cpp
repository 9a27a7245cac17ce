// The PC hardware helpers: interrupt controllers (20h/21h, A0h/A1h), DMA
// controllers (00h-0Fh, C0h-DFh and the page registers), timer channel 0
// (40h, 43h) and interrupt vectors through DOS INT 21h. Keeps no state but
// the last timer divisor.
#include "sound/pc_hw.h"

#include "machine/program_data.h"
#include "machine/runtime.h"

// Turns interrupt line numbers, DMA channels and rates into port writes, choosing the controller
// by number. DmaProgram masks its channel through DmaMask before loading it, and SetTimerRate
// records its divisor before SetTimerDivisor loads it. Helpers that disable interrupts enable them
// again at the end, whatever the state at the call.
uint16_t TimerDivisor = 0;

PROGRAM_DATA(TimerDivisor);

const uint16_t DmaPagePorts[8] = {0x87, 0x83, 0x81, 0x82, 0, 0x8B, 0x89, 0x8A};

void PicEoiMaster() {
  PortOut(0x20, 0x20);
}

void PicEoiSlave() {
  PortOut(0xA0, 0x20);
}

void IrqEnable(uint8_t irq) {
  if (irq <= 7) {
    DisableInterrupts();
    // A clear mask bit lets the line through; the read and write back stay together so that no
    // interrupt routine changes the mask between them.
    PortOut(0x21, uint8_t(PortIn(0x21) & ~(1u << irq)));
    EnableInterrupts();
  } else {
    DisableInterrupts();
    PortOut(0xA1, uint8_t(PortIn(0xA1) & ~(1u << (irq - 8))));
    EnableInterrupts();
    IrqEnable(2);
  }
}

void IrqDisable(uint8_t irq) {
  DisableInterrupts();
  if (irq <= 7) {
    PortOut(0x21, uint8_t(PortIn(0x21) | (1u << irq)));
  } else {
    PortOut(0xA1, uint8_t(PortIn(0xA1) | (1u << (irq - 8))));
  }
  EnableInterrupts();
}

void DmaMask(uint8_t channel) {
  if (channel <= 3) {
    PortOut(0x0A, uint8_t(channel | 4));
  } else {
    PortOut(0xD4, uint8_t((channel - 4) | 4));
  }
}

FarPtr DmaPageBuffer(FarPtr allocation, uint32_t bytes) {
  FarPtr buffer = allocation;
  const uint32_t first = allocation.linear();
  // With 2000h bytes at linear 1F000h, the end 21000h is in another page, so the buffer moves to
  // 21000h.
  if ((first >> 16) != ((first + bytes) >> 16)) buffer.off = uint16_t(buffer.off + bytes);
  return buffer;
}

void DmaProgram(uint8_t channel, FarPtr buffer, uint16_t length, bool autoInit, bool toDevice) {
  uint32_t linear = uint32_t{buffer.seg} * 16 + buffer.off;
  // Linear 23456h becomes word address 11A2Bh: page 1, address 1A2Bh; the page register then gets
  // 02h.
  if (channel >= 4) linear /= 2;  // 16-bit channels count in words
  const auto page = uint8_t(linear >> 16);
  const auto address = uint16_t(linear);
  const auto mode =
      uint8_t((channel & 3) | 0x40 | (autoInit ? 0x10 : 0) | (toDevice ? 0x08 : 0x04));
  DisableInterrupts();
  DmaMask(channel);
  if (channel <= 3) {
    const auto count = uint16_t(length - 1);
    // Resets the controller's byte flip-flop, so the address and count writes below are taken low
    // byte first.
    PortOut(0x0C, 0);
    PortOut(0x0B, mode);
    PortOut(DmaPagePorts[channel], page);
    PortOut(uint16_t(2 * channel), uint8_t(address));
    PortOut(uint16_t(2 * channel), uint8_t(address >> 8));
    PortOut(uint16_t(2 * channel + 1), uint8_t(count));
    PortOut(uint16_t(2 * channel + 1), uint8_t(count >> 8));
    // Without bit 2 this unmasks the channel, last, once address and count are complete.
    PortOut(0x0A, channel);
  } else {
    const int n = channel - 4;
    const auto count = uint16_t((length >> 1) - 1);
    PortOut(0xD8, 0);
    PortOut(0xD6, mode);
    // The page register of a 16-bit channel holds address bits 17-23 in its
    // bits 1-7.
    PortOut(DmaPagePorts[channel], uint8_t((page << 1) & 0xFF));
    PortOut(uint16_t(0xC0 + 4 * n), uint8_t(address));
    PortOut(uint16_t(0xC0 + 4 * n), uint8_t(address >> 8));
    PortOut(uint16_t(0xC2 + 4 * n), uint8_t(count));
    PortOut(uint16_t(0xC2 + 4 * n), uint8_t(count >> 8));
    PortOut(0xD4, uint8_t(n));
  }
  EnableInterrupts();
}

void SetTimerDivisor(uint16_t divisor) {
  DisableInterrupts();
  PortOut(0x43, 0x36);  // channel 0, low then high byte, mode 3, binary
  PortOut(0x40, uint8_t(divisor));
  PortOut(0x40, uint8_t(divisor >> 8));
  EnableInterrupts();
}

void SetTimerRate(uint16_t& rate) {
  // Both divisions round down: 44100 gives divisor 27 and rate 44191. A rate of 18 would need
  // 66287, too large for 16 bits.
  const auto d = uint16_t(kTimerClockHz / rate);
  TimerDivisor = d;
  rate = uint16_t(kTimerClockHz / d);
  SetTimerDivisor(d);
}

void GetVector(uint8_t vector, FarPtr& handler) {
  Registers r;
  r.set_ah(0x35);
  r.set_al(vector);
  Intr(0x21, r);
  handler.off = r.bx;
  handler.seg = r.es;
}

void SetVector(uint8_t vector, FarPtr handler) {
  Registers r;
  r.set_ah(0x25);
  r.set_al(vector);
  r.ds = handler.seg;
  r.dx = handler.off;
  Intr(0x21, r);
}
