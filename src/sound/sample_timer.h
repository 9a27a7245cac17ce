// Playing a ring buffer one byte per timer-0 interrupt, for the PC speaker
// and printer-port DAC drivers: channel 0 at the sample rate through vector
// 08h, each byte handed to the driver's output, and the half-buffer handler
// called every half. The BIOS timer routine is not called while it plays,
// so the time of day stands still. Builds on the PC hardware helpers
// (pc_hw.h).
#pragma once

#include <cstdint>

#include "machine/types.h"

// What a driver does with one sample byte (its port write).
using SampleOutputFn = void (*)(uint8_t sample);

// Takes over vector 08h with the driver's interrupt routine and starts
// playback of the ring buffer of 2 x halfLength bytes from its first byte;
// rate comes back as the rate the timer produces.
void SampleTimerStart(FarPtr buffer, uint16_t halfLength, uint16_t& rate, FarPtr handler,
                      FarPtr routine);
// The driver's interrupt routine, once per sample, with its output: the end
// of interrupt, interrupts enabled before the work (so the next sample's
// interrupt can come while the handler runs), the next byte to `output`, and
// the handler after each half.
void SampleTimerStep(SampleOutputFn output);
// Gives the timer back to the BIOS and restores vector 08h.
void SampleTimerStop();
