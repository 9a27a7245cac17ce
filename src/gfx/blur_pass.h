// The blur's pass over rows 1 to 198 of a 64000-byte frame in host memory:
// BlurPairs, pair by pair as the filter is defined (blur_pass.cpp), the
// faster forms that each make its bytes, and which of them this host can
// run.
#pragma once

#include <cstdint>
#include <vector>

// The pass pair by pair as defined; the faster forms are checked against it.
void BlurPairs(uint8_t* frame);

using BlurPassFn = void (*)(uint8_t* frame);

struct BlurPass {
  const char* name;
  BlurPassFn run;
};

// The forms of the pass that this host (its build and its CPU) can run:
// BlurPairs first, the fastest last.
std::vector<BlurPass> BlurPasses();
