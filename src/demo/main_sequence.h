// The show's timeline: the opening wait, the building title, the flash and
// the held title card, the eight scenes, the fade-out and the end. Every
// step runs frames until the song position reaches the value that ends it.
//
// Depends on the runtime (FrameStep, Shutdown), the timeline's positions
// (timeline.h), the graphics operations, the scenes and the player's song
// jump.
#pragma once

#include <cstdint>

// The opening title's step t, from the song position of the frame.
extern uint16_t TitleStep;

// One step of the timeline (1 to kShowSteps). Step 15 is Shutdown and does not
// return; so does any step that ends on Escape.
void RunStep(int step);

// Steps StartStep to kShowSteps (all of them by default), after the song
// jump to the first one's start; does not return.
[[noreturn]] void MainSequence();
