// A stretch of the channel mixer's frame loop: frames of one channel that
// all read before the sample's end, so that no frame needs the end test.
// MixStretchPlain mixes them frame by frame as they read; the faster forms
// each make its sums, and MixStretches() names the ones this host can run.
// MixRuns (channel_mixer.h) cuts a tick into stretches. Depends on nothing.
#pragma once

#include <cstdint>
#include <vector>

struct MixStretch {
  int16_t (*frame)[2];  // the first frame's sums in MixBuffer
  int side;             // the sum each frame adds to: 0 left, 1 right
  const int8_t* data;   // the sample's bytes
  uint32_t end;         // the faster forms read ahead of the frames' bytes only up to here
  uint32_t at;          // the first frame's position in 24.8 fixed point
  uint32_t step;        // 8.8 fixed point
  int multiplier;
  int count;  // frames
};

// Frame by frame: byte (at >> 8) times the multiplier added to the side's
// sum, 16 bits that wrap, and at moved on by the step.
void MixStretchPlain(const MixStretch& s);

using MixStretchFn = void (*)(const MixStretch& s);

struct MixStretchForm {
  const char* name;
  MixStretchFn run;
};

// The forms of the stretch that this host (its build and its CPU) can run:
// MixStretchPlain first, the fastest last.
std::vector<MixStretchForm> MixStretches();
