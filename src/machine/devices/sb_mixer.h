// The Sound Blaster's mixer chip at 2x4h (index) and 2x5h (data): the
// CT1345 of the SB Pro (stereo switch and output filter in register 0Eh,
// 3-bit volumes) and the CT1745 of the SB16 (5-bit volumes at 30h-47h, the
// compatibility registers, IRQ and DMA selection at 80h and 81h, interrupt
// status at 82h). The cards before the SB Pro have none. The DSP (sb_dsp.h)
// reads the switches and gains from here; the mixer reaches the DSP only
// through the lines that the DSP connects at its install (it asks the DSP to
// render up to now before a write changes the sound). Depends on the port
// bus.
#pragma once

#include <cstdint>

namespace machine {

enum class SbMixerChip { kNone, kCt1345, kCt1745 };

// Installs the chip's ports at base + 4 and base + 5 in its reset state;
// irq, dma8 and dma16 are the card's jumpers (the CT1745 reports them in
// 80h and 81h).
void SbMixerInstall(SbMixerChip chip, uint16_t base, uint8_t irq, uint8_t dma8, uint8_t dma16);
void SbMixerRemove();

// The card's lines from the mixer to its DSP: render up to now before a
// change; restart the SB Pro stereo byte toggle (a write of 0Eh or a mixer
// reset); the interrupt status of register 82h; the CT1745's IRQ and DMA
// selection. SbDspInstall connects them; unconnected, the mixer reads an
// interrupt status of 0 and tells nobody.
struct SbMixerDspLines {
  void (*render_now)() = nullptr;
  void (*stereo_restart)() = nullptr;
  uint8_t (*interrupt_status)() = nullptr;
  void (*select_irq)(uint8_t irq) = nullptr;
  void (*select_dma)(uint8_t dma8, uint8_t dma16) = nullptr;
};
void SbMixerConnectDsp(const SbMixerDspLines& lines);

// CT1345 register 0Eh: bit 1 stereo; bit 5 clear keeps the output low-pass
// filter in the circuit (the reset state).
bool SbMixerStereo();
bool SbMixerOutputFilter();
// Whether the chip has the output filter at all (the CT1345).
bool SbMixerHasOutputFilter();
// Linear gain of the digitised voice output, master volume included.
void SbMixerVoiceGain(float* left, float* right);

// Register access for tests, as the ports give it.
uint8_t SbMixerRegister(uint8_t index);

}  // namespace machine
