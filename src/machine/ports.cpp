// The I/O port bus: dispatch, bus time, the access log.
#include "machine/ports.h"

#include <algorithm>
#include <vector>

#include "machine/clock.h"

namespace machine {

namespace {

// Built at start-up, not as initialised data in the program image.
std::vector<PortHandlers> gPorts(65536);
uint64_t gAccesses = 0;
bool gLogging = false;
std::vector<PortLogEntry> gLog;

// Bus time first: the access happens at the end of its bus cycle.
void BeginAccess(const PortHandlers& h) {
  // Nanoseconds to picoseconds: the default 1000 ns spends 1,000,000 ps.
  CpuSyncAndSpend(VTime(h.cost_ns) * 1000);
  ++gAccesses;
}

void Log(uint16_t port, uint16_t value, bool write, bool word) {
  if (gLogging) gLog.push_back(PortLogEntry{port, value, write, word});
}

}  // namespace

void PortRegister(uint16_t port, const PortHandlers& h) {
  gPorts[port] = h;
}

void PortRegisterRange(uint16_t first, uint16_t count, const PortHandlers& h) {
  // Port numbers wrap at 16 bits: first FFFEh with count 4 fills FFFEh, FFFFh, 0 and 1.
  for (uint32_t i = 0; i < count; ++i) gPorts[uint16_t(first + i)] = h;
}

uint8_t PortIn8(uint16_t port) {
  const PortHandlers& h = gPorts[port];
  BeginAccess(h);
  uint8_t v = h.read ? h.read(h.ctx, port) : 0xFF;
  Log(port, v, false, false);
  // Taken last, when the value is already read and logged, so an interrupt routine cannot change
  // what this access returns.
  TakePendingInterrupts();
  return v;
}

void PortOut8(uint16_t port, uint8_t value) {
  const PortHandlers& h = gPorts[port];
  BeginAccess(h);
  Log(port, value, true, false);
  if (h.write) h.write(h.ctx, port, value);
  TakePendingInterrupts();
}

uint16_t PortIn16(uint16_t port) {
  const PortHandlers& h = gPorts[port];
  // Tested before BeginAccess, since each byte access of the fallback charges, counts and logs
  // itself; interrupts may be taken between the two halves.
  if (!h.read16) {
    // A statement of its own fixes the order, low byte first; the operands of | have none.
    uint16_t lo = PortIn8(port);
    return uint16_t(lo | (PortIn8(uint16_t(port + 1)) << 8));
  }
  BeginAccess(h);
  uint16_t v = h.read16(h.ctx, port);
  Log(port, v, false, true);
  TakePendingInterrupts();
  return v;
}

void PortOut16(uint16_t port, uint16_t value) {
  const PortHandlers& h = gPorts[port];
  if (!h.write16) {
    // 1234h to port 220h goes out as 34h to 220h, then 12h to 221h.
    PortOut8(port, uint8_t(value));
    PortOut8(uint16_t(port + 1), uint8_t(value >> 8));
    return;
  }
  BeginAccess(h);
  Log(port, value, true, true);
  h.write16(h.ctx, port, value);
  TakePendingInterrupts();
}

uint64_t PortAccessCount() {
  return gAccesses;
}

void PortLogStart() {
  gLog.clear();
  gLogging = true;
}
void PortLogStop() {
  gLogging = false;
}
// The pointer lasts only until the log next grows or is cleared; stopping the log keeps its
// entries.
const PortLogEntry* PortLogData() {
  return gLog.data();
}
uint64_t PortLogSize() {
  return gLog.size();
}

void PortsReset() {
  // Drops every device's handlers, so MachineReset calls this before the devices' own resets.
  std::fill(gPorts.begin(), gPorts.end(), PortHandlers{});
  gAccesses = 0;
  gLogging = false;
  gLog.clear();
}

}  // namespace machine
