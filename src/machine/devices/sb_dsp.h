// The Sound Blaster's DSP at 2x6h (reset), 2xAh (read data), 2xCh (command
// and data write, busy status) and 2xEh/2xFh (read status, interrupt
// acknowledge), in the models DSP 1.05, 2.00, 2.01, 3.02 and 4.05. Its DAC
// plays what the DMA controller delivers, one sample per tick of the time
// constant's clock, on the virtual clock, and raises the card's interrupt at
// every block end. Depends on the DMA controllers, the interrupt
// controllers, the mixer (sb_mixer.h) and the audio bus.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/audio_bus.h"

namespace machine {

struct SbDspConfig {
  uint8_t major = 4;
  uint8_t minor = 5;
  uint16_t base = 0x220;
  uint8_t irq = 5;    // 2 (raised on line 9), 3, 5, 7 or 10
  uint8_t dma8 = 1;   // 0, 1 or 3
  uint8_t dma16 = 5;  // 5, 6 or 7 on DSP 4.xx; 0 for none
};

// Installs the DSP's ports, DMA listeners and audio source (at power-on).
void SbDspInstall(const SbDspConfig& config);
// Power-on without a Sound Blaster.
void SbDspRemove();

// What the mixer's lines reach (SbMixerConnectDsp, which SbDspInstall calls):
// render up to now before a change; restart the SB Pro stereo byte toggle (a
// write of 0Eh or a mixer reset); the interrupt status of register 82h; the
// CT1745's IRQ and DMA selection.
void SbDspRenderNow();
void SbDspStereoRestart();
uint8_t SbDspInterruptStatus();
void SbDspSelectIrq(uint8_t irq);
void SbDspSelectDma(uint8_t dma8, uint8_t dma16);

// What the DSP has done since power-on, for tests.
struct SbDspStats {
  uint64_t bytes = 0;       // bytes taken from DMA
  uint64_t blocks = 0;      // block ends
  uint64_t interrupts = 0;  // interrupt requests raised
  uint64_t lost = 0;        // block ends that found the interrupt unacknowledged
  bool transfer = false;    // a DMA transfer is under way (maybe paused or starved)
  bool high_speed = false;  // locked in high-speed mode
  bool speaker = false;
  uint8_t time_constant = 0;
  AudioRate rate;  // the DAC's clock
};
SbDspStats SbDspGetStats();

// Appends every byte the DSP takes from DMA (16-bit samples low byte first)
// to *sink; nullptr stops it.
void SbDspCapture(std::vector<uint8_t>* sink);

}  // namespace machine
