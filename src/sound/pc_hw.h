// The PC hardware that every sound driver programs: end of interrupt and
// line masks on the two interrupt controllers, one transfer on one channel of
// the DMA controllers, the rate of timer channel 0, and interrupt vectors
// through DOS. Talks to the machine only by port I/O and INT 21h.
#pragma once

#include <cstdint>

#include "machine/types.h"

// The timer's input clock in Hz, for every rate-to-divisor conversion.
constexpr uint32_t kTimerClockHz = 1193180;

// The channel-0 divisor last set by SetTimerRate (not by SetTimerDivisor).
extern uint16_t TimerDivisor;

// Page register port of each DMA channel; channel 4 is the cascade (0).
extern const uint16_t DmaPagePorts[8];

// Non-specific end of interrupt to the master (20h) or slave (A0h).
void PicEoiMaster();
void PicEoiSlave();
// Unmasks a line (0-15); lines 8-15 also unmask the cascade line 2.
void IrqEnable(uint8_t irq);
// Masks a line (0-15); line 2 is left alone for lines 8-15.
void IrqDisable(uint8_t irq);

// Programs one single-mode transfer on channel 0-3 or 5-7 and unmasks it.
// length is in bytes; 0 programs the full 64K (bytes or words).
void DmaProgram(uint8_t channel, FarPtr buffer, uint16_t length, bool autoInit, bool toDevice);
// Masks (stops) one channel.
void DmaMask(uint8_t channel);
// Where a buffer of `bytes` lies in an allocation of twice that size so that
// the DMA controller, which counts within one 64 KB page, can play it: at the
// allocation, or `bytes` further on when from there it would reach the next
// page.
FarPtr DmaPageBuffer(FarPtr allocation, uint32_t bytes);

// Programs timer channel 0 in mode 3; 0 means 65536 (the BIOS's 18.2 Hz).
void SetTimerDivisor(uint16_t divisor);
// Programs channel 0 for the nearest rate the divisor allows and writes that
// rate back. rate must be 19 or more.
void SetTimerRate(uint16_t& rate);

// Interrupt vectors through DOS functions 35h and 25h.
void GetVector(uint8_t vector, FarPtr& handler);
void SetVector(uint8_t vector, FarPtr handler);
