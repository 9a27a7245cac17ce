// The demo's runtime: the frame buffers, the BIOS font pointer, start-up,
// the per-frame keyboard step and the one way the show ends.
//
// Depends on the video BIOS (INT 10h), the run-time's heap, keyboard,
// console and random generator, playback (SoundStart/SoundStop)
// and, for the entry, the star field, the 3D tables and the main sequence.
#pragma once

#include <cstdint>

#include "machine/types.h"

// The step of the timeline (1 to kShowSteps) at which the show starts; 1,
// the default, is the whole show. A later step makes the song jump to that
// step's first position before the step runs (for development, and for a
// viewer who wants to see one part again). A value outside 1 to kShowSteps
// plays the whole show.
extern int StartStep;
constexpr int kShowSteps = 15;

// Mode 13h, the two frame buffers, the font pointer, then SoundStart.
void VideoInit();
// The keyboard step that ends every frame: reads at most one waiting
// character and ends the show on Escape.
void FrameStep();
// Clears the picture, returns to text mode, releases the buffers, writes the
// farewell line with the visitor number, stops the sound and exits with 0.
[[noreturn]] void Shutdown();

// The program entry after the run-time's own start-up (the coprocessor
// check, the keyboard and console): VideoInit, StarsInit, ObjectTablesInit
// and the main sequence, which ends in Shutdown.
void DemoMain();
