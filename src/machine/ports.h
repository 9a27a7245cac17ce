// The I/O port bus. Devices register read and write handlers for their ports;
// a port nobody answers reads as FFh (the open ISA bus) and ignores writes.
// Every access is a sync point: it costs bus time, the clock advances, and
// pending interrupts are taken after it.
#pragma once

#include <cstdint>

namespace machine {

using PortReadFn = uint8_t (*)(void* ctx, uint16_t port);
using PortWriteFn = void (*)(void* ctx, uint16_t port, uint8_t value);
// 16-bit access to one port (the UltraSound's data word); without one, a
// 16-bit access is two 8-bit accesses to port and port + 1.
using PortRead16Fn = uint16_t (*)(void* ctx, uint16_t port);
using PortWrite16Fn = void (*)(void* ctx, uint16_t port, uint16_t value);

struct PortHandlers {
  PortReadFn read = nullptr;
  PortWriteFn write = nullptr;
  void* ctx = nullptr;
  PortRead16Fn read16 = nullptr;
  PortWrite16Fn write16 = nullptr;
  uint32_t cost_ns = 1000;  // bus time of one access
};

void PortRegister(uint16_t port, const PortHandlers& h);
void PortRegisterRange(uint16_t first, uint16_t count, const PortHandlers& h);

uint8_t PortIn8(uint16_t port);
void PortOut8(uint16_t port, uint8_t value);
uint16_t PortIn16(uint16_t port);
void PortOut16(uint16_t port, uint16_t value);

// Counts every access; a device can tell whether two accesses followed each
// other with nothing in between (idle-loop detection).
uint64_t PortAccessCount();

// An optional log of every access, for driver tests.
struct PortLogEntry {
  uint16_t port;
  uint16_t value;
  bool write;
  bool word;
};
void PortLogStart();
void PortLogStop();
const PortLogEntry* PortLogData();
uint64_t PortLogSize();

void PortsReset();

}  // namespace machine
