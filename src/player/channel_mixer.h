// The channel mixer: one channel's tick of sound mixed into one side of
// MixBuffer, 8.8 fixed-point stepping through the sample bytes, one
// multiplier per channel and tick, 16-bit sums that wrap, no interpolation.
// PlayerTick calls it for each sounding channel; the mixer (mixer.h) sets
// its rate (StepBase, FramesPerTick) and converts what it mixed. The frame
// loop has two forms: MixFrames, frame by frame with the end test in each
// as defined, and MixRuns, which MixChannel runs, a run of frames at a time
// between the end tests (the tests hold the two equal). Depends on the song
// and channel records (song.h) and the run-time's CpuCharge.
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

// One channel's tick as the frame loop works on it. The loop leaves the
// position where the next frame would read, whether a sample without a loop
// ended (the channel stops there) and how many frames it mixed.
struct MixVoice {
  const int8_t* data;   // the sample's bytes
  uint32_t position;    // byte position, counted in 32 bits within the tick
  uint32_t fraction;    // 1/256 parts, 0 to 255
  uint32_t end;         // loop end for a looped sample, else the length
  uint32_t loop_start;  // where a loop restarts
  bool looped;
  uint32_t step;   // 8.8 fixed point, 0 to FFFFh
  int multiplier;  // volume x master div 256
  bool ended = false;
  int mixed = 0;
};

// The frame loop as defined: for each of `frames` frames the end test (a
// loop restarts at its start, the fraction kept; a sample without a loop
// ends), the byte times the multiplier added to `side` of MixBuffer, the
// step.
void MixFrames(MixVoice& voice, MixSide side, int frames);
// The same sums and the same voice afterwards, with the end test once per
// run of frames that stays before the end.
void MixRuns(MixVoice& voice, MixSide side, int frames);

// Mixes one tick of channel ch (1 to 32) into one side of MixBuffer.
void MixChannel(uint8_t ch, MixSide side);
