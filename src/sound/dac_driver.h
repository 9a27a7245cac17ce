// The parallel-port DAC driver: plays the player's 8-bit mono ring buffer
// through a DAC on a printer port's data lines, one byte per timer-0
// interrupt, calling the handler every half buffer. Builds on the PC
// hardware helpers (pc_hw.h).
#pragma once

#include <cstdint>

#include "machine/types.h"

// The data registers of LPT1 and LPT2.
extern const uint16_t DacPorts[2];

// Starts playback of the ring buffer of 2 x halfLength bytes from its first
// byte, on LPT1 if lpt1 = 1, else on LPT2; rate comes back as the rate the
// timer produces.
void DacStart(FarPtr buffer, uint16_t halfLength, uint16_t& rate, FarPtr handler, uint8_t lpt1);
void DacStop();
