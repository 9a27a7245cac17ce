// The Gravis UltraSound's GF1 chip: its ports at the card's base (2x0h mix
// control, 2x6h IRQ status, 3x2h-3x5h voice and register access, 3x7h DRAM),
// 1 MB of on-board memory, 14 to 32 voices mixed in hardware to a stereo DAC
// at 617400 / voices Hz, delivered to the audio bus.
#pragma once

#include <cstdint>

namespace machine {

// Installs a card at base (2x0h); the chip starts held in reset, with its
// line output disabled until the program writes the mix control.
void Gf1Reset(uint16_t base);

// For tests and the tools: a byte of on-board memory, the output rate in Hz
// and the number of active voices.
uint8_t Gf1Dram(uint32_t address);
double Gf1OutputRateHz();
int Gf1ActiveVoices();

// What a program leaves the chip in, for tests: the reset register (4Ch),
// the mix control (2x0h) and how many of the active voices still run.
struct Gf1State {
  uint8_t reset = 0;
  uint8_t mix_control = 0;
  int running_voices = 0;
};
Gf1State Gf1GetState();

}  // namespace machine
