// The star field: 1000 points in perspective drawn as jittering pixels.
#pragma once

#include <cstdint>

void StarsInit();
void StarsFrame(int16_t colour_base);
