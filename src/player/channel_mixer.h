// The channel mixer: one channel's tick of sound mixed into one side of
// MixBuffer, 8.8 fixed-point stepping through the sample bytes, one
// multiplier per channel and tick, 16-bit sums that wrap, no interpolation.
// PlayerTick calls it for each sounding channel; the mixer (mixer.h) sets
// its rate (StepBase, FramesPerTick) and converts what it mixed. Depends on
// the song and channel records (song.h) and the run-time's CpuCharge.
#pragma once

#include <cstdint>

constexpr int kMixFrames = 920;  // MixRate up to 46049 Hz

// One frame of the mix: the left and the right sum.
extern int16_t MixBuffer[kMixFrames][2];

// 916363776 div MixRate: the period clock of 3579546 Hz in 8.8 fixed point.
extern uint32_t StepBase;
// MixRate div 50: frames per tick, and per half of OutputBuffer.
extern uint16_t FramesPerTick;

// A 16-bit sum that wraps, as the show's registers do.
constexpr int16_t WrapSum(int v) {
  return int16_t(uint16_t(v));
}

enum MixSide : uint8_t { kSideLeft = 0, kSideRight = 1 };

// Mixes one tick of channel ch (1 to 32) into one side of MixBuffer.
void MixChannel(uint8_t ch, MixSide side);
