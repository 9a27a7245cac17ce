// The two frame buffers' segments, set by VideoInit.
#include "gfx/frame_buffers.h"

#include "machine/program_data.h"

uint16_t BackBuffer = 0;
uint16_t SecondBuffer = 0;

PROGRAM_DATA(BackBuffer, SecondBuffer);
