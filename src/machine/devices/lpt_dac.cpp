// DACs on the printer ports' data registers (378h, 278h): the byte written
// holds until the next write (zero-order hold), 00h lowest, 80h silence, FFh
// highest. The held level is integrated exactly over every slice of time and
// gently low-passed (second order at 9 kHz), which softens the staircase
// without hiding it. The two ports' DACs are summed into one mono output.
#include "machine/devices/lpt_dac.h"

#include "machine/clock.h"
#include "machine/devices/level_output.h"
#include "machine/ports.h"

namespace machine {

namespace {

constexpr uint16_t kPorts[2] = {0x378, 0x278};

struct LptDac {
  uint8_t latch[2] = {0x80, 0x80};  // a DAC at rest sits at mid-scale
  LevelOutput output;
};

LptDac gDac;

int Index(uint16_t port) {
  return port == kPorts[0] ? 0 : 1;
}

double Area(void*, VTime a, VTime b) {
  const double level = (gDac.latch[0] - 128) / 128.0 + (gDac.latch[1] - 128) / 128.0;
  return level * double(b - a);
}

// The latches hold between writes, and each write advances the output first.
VTime Held(void*, VTime) {
  return LevelOutput::kHoldsOn;
}

uint8_t DataRead(void*, uint16_t port) {
  return gDac.latch[Index(port)];
}

void DataWrite(void*, uint16_t port, uint8_t value) {
  gDac.output.Advance(Now());
  gDac.latch[Index(port)] = value;
}

}  // namespace

void LptDacReset() {
  gDac.latch[0] = gDac.latch[1] = 0x80;
  gDac.output.Reset("printer-port DAC", Area, Held, nullptr,
                    LevelFilter{.lowpass_hz = 9000, .lowpass_order = 2, .gain = 0.9});
  for (uint16_t port : kPorts) PortRegister(port, PortHandlers{DataRead, DataWrite, nullptr});
}

uint8_t LptDacLatch(uint16_t port) {
  return gDac.latch[Index(port)];
}

}  // namespace machine
