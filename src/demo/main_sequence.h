// The show's timeline: the opening wait, the building title, the flash and
// the held title card, the eight scenes, the fade-out and the end. Every
// step runs frames until the song position reaches the value that ends it.
//
// Depends on the runtime (FrameStep, Shutdown, StartStep), the graphics
// operations, the scenes and the song position that the player publishes.
#pragma once

#include <cstdint>

// The opening title's step t, from the song position of the frame.
extern uint16_t TitleStep;

// A song position: an index into the order list and a row of its pattern.
struct SongPosition {
  uint8_t order;
  uint8_t row;
};

// Where each step of the timeline starts (index 1 to 15; entry 0 unused):
// the position at which the step before it ends.
extern const SongPosition kStepStart[16];

// Reads CurrentOrder and CurrentRow as a pair that belongs to one player
// row (the order is read before and after the row until it is unchanged).
SongPosition ReadSongPosition();

// Moves the song to a position as if it had played up to there: the
// position fields, the pattern base and the speed in force there are set
// with the player's interrupt held off, and the next row tick reads the row.
void SongJump(SongPosition to);

// One step of the timeline (1 to 15). Step 15 is Shutdown and does not
// return; so does any step that ends on Escape.
void RunStep(int step);

// Steps StartStep to 15 (all of them by default); does not return.
[[noreturn]] void MainSequence();
