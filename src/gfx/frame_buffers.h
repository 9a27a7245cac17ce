// The frame buffers: the show draws palette indices into 64000-byte buffers
// named by the segment at which their bytes start, VGA memory at A000h and
// the two buffers that VideoInit takes from the heap. Depends on nothing.
#pragma once

#include <cstdint>

constexpr uint16_t kVideoSegment = 0xA000;
constexpr uint16_t kFrameBytes = 64000;

// The buffer that every scene draws into and presents, and the one that
// holds a frame of its own (the rip scene's noise); 0 until VideoInit.
extern uint16_t BackBuffer;
extern uint16_t SecondBuffer;
