// The 8237A pair: address and count registers through the byte-pointer
// flip-flop, mode, single and all-channel masks, status with terminal-count
// bits, master clear, the page registers, and the device side that serves
// requests from memory. Depends on the port bus and gMemory.
#include "machine/devices/dma.h"

#include <algorithm>
#include <cstring>

#include "machine/memory.h"
#include "machine/ports.h"

namespace machine {

namespace {

// A channel: its registers as devices and tests see them, and the device
// listening on it.
struct Channel : DmaChannelState {
  DmaListener listener = nullptr;
  void* ctx = nullptr;
};

struct Controller {
  Channel ch[4];
  bool flip_flop = false;  // false: the next byte is the low byte
  uint8_t status = 0;      // bits 0-3: terminal count reached
  uint8_t command = 0;
  uint8_t temporary = 0;
};

Controller gDma[2];  // 0: channels 0-3, 1: channels 4-7

// Page register ports in channel order (channel 4's, 8Fh, is a plain latch).
constexpr uint16_t kPagePorts[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

Channel& Chan(int channel) {
  return gDma[channel >> 2].ch[channel & 3];
}

void Notify(int channel, bool after) {
  Channel& c = Chan(channel);
  if (c.listener) c.listener(c.ctx, after);
}

void NotifyAll(int ctrl, bool after) {
  for (int i = 0; i < 4; ++i) Notify(ctrl * 4 + i, after);
}

// ---- Register access --------------------------------------------------------

// Register index 0-15 of the controller, from its port.
int RegisterOf(int ctrl, uint16_t port) {
  return ctrl == 0 ? (port & 0x0F) : ((port - 0xC0) >> 1) & 0x0F;
}

uint8_t ReadRegister(int ctrl, int reg) {
  Controller& d = gDma[ctrl];
  if (reg < 8) {
    int channel = ctrl * 4 + (reg >> 1);
    Notify(channel, false);
    Channel& c = Chan(channel);
    uint16_t v = (reg & 1) ? c.current_count : c.current_address;
    uint8_t b = d.flip_flop ? uint8_t(v >> 8) : uint8_t(v);
    d.flip_flop = !d.flip_flop;
    return b;
  }
  switch (reg) {
    case 0x8: {  // status: terminal counts, cleared by the read
      NotifyAll(ctrl, false);
      uint8_t v = d.status;
      d.status = 0;
      return v;
    }
    case 0xD:
      return d.temporary;
    default:
      return 0xFF;
  }
}

void WriteRegister(int ctrl, int reg, uint8_t v) {
  Controller& d = gDma[ctrl];
  if (reg < 8) {
    int channel = ctrl * 4 + (reg >> 1);
    Notify(channel, false);
    Channel& c = Chan(channel);
    uint16_t& base = (reg & 1) ? c.base_count : c.base_address;
    uint16_t& current = (reg & 1) ? c.current_count : c.current_address;
    base = d.flip_flop ? uint16_t((base & 0x00FF) | (v << 8)) : uint16_t((base & 0xFF00) | v);
    current = base;
    d.flip_flop = !d.flip_flop;
    Notify(channel, true);
    return;
  }
  switch (reg) {
    case 0x8:  // command
      d.command = v;
      return;
    case 0x9:  // software request: no device transfer of its own here
      return;
    case 0xA: {  // single mask bit
      int channel = ctrl * 4 + (v & 3);
      Notify(channel, false);
      Chan(channel).masked = (v & 4) != 0;
      Notify(channel, true);
      return;
    }
    case 0xB: {  // mode
      int channel = ctrl * 4 + (v & 3);
      Notify(channel, false);
      Chan(channel).mode = v;
      Notify(channel, true);
      return;
    }
    case 0xC:  // clear the byte-pointer flip-flop
      d.flip_flop = false;
      return;
    case 0xD:  // master clear
      NotifyAll(ctrl, false);
      d.flip_flop = false;
      d.status = 0;
      d.command = 0;
      d.temporary = 0;
      for (Channel& c : d.ch) c.masked = true;
      NotifyAll(ctrl, true);
      return;
    case 0xE:  // clear all masks
      NotifyAll(ctrl, false);
      for (Channel& c : d.ch) c.masked = false;
      NotifyAll(ctrl, true);
      return;
    case 0xF:  // write all masks
      NotifyAll(ctrl, false);
      for (int i = 0; i < 4; ++i) d.ch[i].masked = (v >> i) & 1;
      NotifyAll(ctrl, true);
      return;
    default:
      return;
  }
}

uint8_t PortRead(void* ctx, uint16_t port) {
  int ctrl = int(reinterpret_cast<intptr_t>(ctx));
  return ReadRegister(ctrl, RegisterOf(ctrl, port));
}

void PortWrite(void* ctx, uint16_t port, uint8_t v) {
  int ctrl = int(reinterpret_cast<intptr_t>(ctx));
  WriteRegister(ctrl, RegisterOf(ctrl, port), v);
}

int ChannelOfPagePort(uint16_t port) {
  for (int i = 0; i < 8; ++i)
    if (kPagePorts[i] == port) return i;
  return -1;
}

uint8_t PageRead(void*, uint16_t port) {
  int channel = ChannelOfPagePort(port);
  return channel < 0 ? 0xFF : Chan(channel).page;
}

void PageWrite(void*, uint16_t port, uint8_t v) {
  int channel = ChannelOfPagePort(port);
  if (channel < 0) return;
  Notify(channel, false);
  Chan(channel).page = v;
  Notify(channel, true);
}

uint32_t Physical(int channel, const Channel& c) {
  if (channel < 4) return (uint32_t{c.page} << 16) | c.current_address;
  // A word channel: the address counts words inside a 128 KB block whose
  // bits 17-23 come from the page register.
  return (uint32_t{c.page & 0xFEu} << 16) | (uint32_t{c.current_address} << 1);
}

bool IsReadTransfer(const Channel& c) {
  return (c.mode & 0x0C) == 0x08;
}

}  // namespace

void DmaSetListener(int channel, DmaListener fn, void* ctx) {
  Channel& c = Chan(channel & 7);
  c.listener = fn;
  c.ctx = ctx;
}

bool DmaReady(int channel) {
  if (channel < 0 || channel > 7 || channel == 4) return false;
  const Channel& c = Chan(channel);
  return !c.masked && IsReadTransfer(c);
}

size_t DmaRead(int channel, uint8_t* out, size_t items) {
  if (!DmaReady(channel)) return 0;
  Controller& d = gDma[channel >> 2];
  Channel& c = Chan(channel);
  const bool words = channel >= 4;
  const bool down = (c.mode & 0x20) != 0;
  const size_t item_bytes = words ? 2 : 1;
  size_t moved = 0;
  while (moved < items) {
    const uint32_t at = Physical(channel, c);
    // Counting up, a run of items lies at consecutive addresses up to the
    // terminal count and the end of the page (64 KB, or 64K words).
    size_t run = 1;
    if (!down) {
      run = std::min(
          {items - moved, size_t{c.current_count} + 1, size_t{0x10000u - c.current_address}});
      if (at + run * item_bytes > kMemorySize + 16) run = 1;
    }
    if (run > 1) {
      std::memcpy(out, gMemory + at, run * item_bytes);
      out += run * item_bytes;
    } else if (words) {
      // Inside the 128 KB block: the word never straddles its end.
      *out++ = gMemory[at % (kMemorySize + 16)];
      *out++ = gMemory[(at + 1) % (kMemorySize + 16)];
    } else {
      *out++ = gMemory[at % (kMemorySize + 16)];
    }
    moved += run;
    c.current_address = uint16_t(down ? c.current_address - 1 : c.current_address + run);
    const bool terminal = c.current_count == run - 1;  // the count goes from 0 to FFFFh
    c.current_count = uint16_t(c.current_count - run);
    if (terminal) {
      d.status = uint8_t(d.status | (1 << (channel & 3)));
      ++c.terminal_counts;
      if (c.mode & 0x10) {
        c.current_address = c.base_address;
        c.current_count = c.base_count;
      } else {
        c.masked = true;
        break;
      }
    }
  }
  return moved;
}

DmaChannelState DmaState(int channel) {
  const Channel& c = Chan(channel & 7);
  return c;
}

uint32_t DmaPhysicalAddress(int channel) {
  return Physical(channel & 7, Chan(channel & 7));
}

void DmaReset() {
  for (Controller& d : gDma) d = Controller{};
  PortHandlers master{PortRead, PortWrite, reinterpret_cast<void*>(intptr_t{0})};
  PortRegisterRange(0x00, 16, master);
  PortHandlers slave{PortRead, PortWrite, reinterpret_cast<void*>(intptr_t{1})};
  for (uint16_t reg = 0; reg < 16; ++reg) PortRegister(uint16_t(0xC0 + 2 * reg), slave);
  PortHandlers page{PageRead, PageWrite, nullptr};
  for (uint16_t p : kPagePorts) PortRegister(p, page);
}

}  // namespace machine
