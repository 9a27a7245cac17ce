// The show's life cycle: start-up (the video mode, the frame buffers, the BIOS
// font pointer, the sound), the per-frame keyboard step and the one way the
// show ends.
//
// Depends on the video BIOS (INT 10h), the run-time's heap, keyboard,
// console and random generator, the frame buffers and BiosFont (gfx) and
// playback (SoundStart/SoundStop).
#pragma once

// Mode 13h, the two frame buffers, the font pointer, then SoundStart.
void VideoInit();
// The keyboard step that ends every frame: reads at most one waiting
// character and ends the show on Escape.
void FrameStep();
// Clears the picture, returns to text mode, releases the buffers, writes the
// farewell line with the visitor number, stops the sound and exits with 0.
[[noreturn]] void Shutdown();
