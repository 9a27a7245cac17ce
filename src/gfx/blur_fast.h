// The faster forms of the blur's pass, each making the same bytes as
// BlurPairs, and which of them this host can run.
#pragma once

#include <cstdint>
#include <vector>

using BlurPassFn = void (*)(uint8_t* frame);

struct BlurPass {
  const char* name;
  BlurPassFn run;
};

// The forms of the pass that this host (its build and its CPU) can run:
// BlurPairs first, the fastest last.
std::vector<BlurPass> BlurPasses();
