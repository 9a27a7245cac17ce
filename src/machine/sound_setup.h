// Which sound hardware the virtual PC has, as a real PC's cards would be
// installed and jumpered. The program finds it by detection.
#pragma once

#include <cstdint>
#include <string>

namespace machine {

struct SoundSetup {
  // sb16, sbpro, sb2, sb200, sb1, gus, gus+sb16, speaker, lpt
  std::string name = "sb16";
  uint16_t sb_base = 0x220;
  uint8_t sb_irq = 5;
  uint8_t sb_dma = 1;
  uint8_t sb_hdma = 5;
  uint16_t gus_base = 0x240;

  // A DAC plugged into the printer ports (the "lpt" machine). It cannot be
  // detected, so this machine runs the program built for it.
  bool has_printer_port_dac() const { return name == "lpt"; }
};

// Installs the cards of the set-up (their ports, interrupt lines and DMA
// channels) at machine reset; the PC speaker is always there.
void SoundHardwareReset(const SoundSetup& setup);
// Brings every sound device's output up to the current virtual time and
// hands it to the host (at the end of a run).
void SoundHardwareFlush();

}  // namespace machine
