// The Sound Blaster driver: detection of the card (base port, DSP version,
// IRQ line and DMA channels), playback of the player's ring buffer by
// auto-initialised DMA with one interrupt per half buffer, and stop. Covers
// DSP majors 1 (single cycle re-issued from the interrupt), 2 (auto-init;
// high-speed from 2.01), 3 (high-speed, stereo through the mixer) and 4 and
// above (the SB16 commands, IRQ and DMA read from the mixer). Talks to the
// card only through ports, to the machine through the PC hardware helpers
// (pc_hw.h) and interrupt vectors.
#pragma once

#include <cstdint>

#include "machine/types.h"

// The card's ports; detection moves all seven together by 10h for each base
// that does not answer.
struct SbPortSet {
  uint16_t base;           // 2x0h: only compared, to end the search
  uint16_t mixer_address;  // 2x4h
  uint16_t mixer_data;     // 2x5h
  uint16_t reset;          // 2x6h
  uint16_t read_data;      // 2xAh
  uint16_t write;          // 2xCh: command/data write; bit 7 on reading = busy
  uint16_t read_status;    // 2xEh: bit 7 = data available; 2xFh follows it
};
extern SbPortSet SbPorts;

extern uint8_t DspMajor;
extern uint8_t DspMinor;
extern uint8_t SbIrq;    // 2, 3, 5, 7 or 10; 0 when none was found
extern uint8_t SbDma8;   // 0, 1 or 3
extern uint8_t SbDma16;  // 5, 6 or 7; 0 when none
// Output format, set by the caller before SbStart.
extern bool SbStereo;
extern bool Sb16Bit;
extern uint8_t SbTimeConstant;
extern uint16_t SbBlockLength;  // bytes per half buffer minus one
extern uint8_t SbVector;
extern bool SbReadTimedOut;

// True if a DSP answered at one of 210h, 220h, ..., 280h; then SbPorts,
// DspMajor, DspMinor, SbIrq, SbDma8 and SbDma16 are set.
bool SbDetect();
// Plays the ring buffer of 2 x halfLength bytes from its start, looping,
// and calls handler from interrupt level once per half; rate comes back as
// the rate the time constant gives.
void SbStart(FarPtr buffer, uint16_t halfLength, uint16_t& rate, FarPtr handler);
// Ends playback and leaves the card, its line and its channel as the start
// found them: no transfer armed, no high-speed mode, the speaker off.
void SbStop();

// The driver's steps.
uint8_t SbReadDsp();
void SbWriteDsp(uint8_t value);
uint8_t SbMixerRead(uint8_t r);
void SbMixerWrite(uint8_t r, uint8_t v);
uint8_t SbMixerIrq();
void SbMixerDma();
void SbFindIrqDma();
void SbStartTransfer();
void SbInterrupt();
void SbProbeInterrupt2();
void SbProbeInterrupt3();
void SbProbeInterrupt5();
void SbProbeInterrupt7();
void SbProbeInterrupt10();
