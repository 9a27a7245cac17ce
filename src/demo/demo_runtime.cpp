// The demo's runtime: frame buffers, font pointer, start-up, the per-frame
// keyboard step and the shutdown with the farewell line.
#include "demo/demo_runtime.h"

uint16_t BackBuffer = 0;
uint16_t SecondBuffer = 0;
FarPtr BiosFont{};
