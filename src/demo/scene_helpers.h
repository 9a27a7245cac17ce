// What more than one scene uses: the end of a frame that waits for the
// retrace, the random step of a moving object that is never 0, and its
// bounce.
//
// Depends on the graphics operations (WaitRetrace, PresentBuffer,
// BackBuffer) and the run-time's random generator.
#pragma once

#include <cstdint>

// Waits for the vertical retrace, then shows BackBuffer.
void Present();
// high - Random(span), with 0 replaced by 1.
int16_t NonZeroStep(uint16_t high, uint16_t span);
// One frame's movement of a bouncing value: v moves by dv and stays within
// low to high, dv reversing where it is held.
void Bounce(int16_t& v, int16_t& dv, int16_t low, int16_t high);
