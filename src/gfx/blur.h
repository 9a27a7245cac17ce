// The in-place, backward four-neighbour blur that gives the show its glow.
#pragma once

#include <cstdint>

// What one call costs on the reference 486, in cycles (charged to the CPU
// model): four word reads, the adds and shifts and one word store per pixel
// pair, about 12 cycles a pair for 31680 pairs, and the two cleared rows.
constexpr uint32_t kBlurCycles = 12 * 31680 + 2 * 160 * 3;

void Blur(uint16_t buffer);
