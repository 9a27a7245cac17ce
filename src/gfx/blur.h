// The in-place, backward four-neighbour blur that gives the show its glow.
#pragma once

#include <cstdint>

void Blur(uint16_t buffer);
