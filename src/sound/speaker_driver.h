// The PC speaker driver: plays the player's 8-bit mono ring buffer by
// pulse-width modulation. Timer channel 0 interrupts once per sample; each
// interrupt restarts channel 2 as a one-shot pulse whose length comes from
// SpeakerTable, and every half buffer the handler is called. Builds on the
// PC hardware helpers (pc_hw.h).
#pragma once

#include <cstdint>

#include "machine/types.h"

// The channel-2 count for each sample byte: 64 at 0 down to 1 at 255.
extern const uint8_t SpeakerTable[256];

// Starts playback of the ring buffer of 2 x halfLength bytes from its first
// byte; rate comes back as the rate the timer produces.
void SpeakerStart(FarPtr buffer, uint16_t halfLength, uint16_t& rate, FarPtr handler);
// Ends playback and gives the timer back to the BIOS.
void SpeakerStop();
