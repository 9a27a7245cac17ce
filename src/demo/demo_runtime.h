// The demo's runtime: the frame buffers, the BIOS font pointer, start-up,
// the per-frame keyboard step and the one way the show ends.
#pragma once

#include <cstdint>

#include "machine/types.h"

// Frame buffers are named by the segment at which their 64000 bytes start.
extern uint16_t BackBuffer;
extern uint16_t SecondBuffer;
// The video BIOS's 8x8 character table (8 bytes per character).
extern FarPtr BiosFont;

void VideoInit();
void FrameStep();
[[noreturn]] void Shutdown();

// The program entry: run-time start-up is done by the machine; this runs the
// keyboard and console set-up, VideoInit, StarsInit, ObjectTablesInit and the
// main sequence.
void DemoMain();
