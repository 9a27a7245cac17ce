// A DAC (an 8-bit resistor ladder) on the data lines of each printer port,
// LPT1 (378h) and LPT2 (278h).
#pragma once

#include <cstdint>

namespace machine {

// Power-on: registers the two data ports and adds the DACs to the audio bus.
void LptDacReset();
// The byte latched on a port's data lines (378h or 278h).
uint8_t LptDacLatch(uint16_t port);

}  // namespace machine
