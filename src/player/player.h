// The player core, the module's clock: one PlayerTick about 50 times a
// second, a row of the pattern every Speed ticks, the continuous effects in
// between, then the tick's sound (the software mix, or the UltraSound's
// voices). Publishes the song position in CurrentOrder and CurrentRow.
// Depends on the effects (effects.h), the mixer (mixer.h), the UltraSound
// voice operations (sound/gus_driver.h), playback's Device and the
// run-time's interrupt flag (for SongJump).
#pragma once

#include <cstdint>

#include "player/song.h"

// Speed from InitialSpeed, position at order 0, row 0; the first tick reads
// that row. Makes song the player's current song.
void SongRewind(SongRecord& song);
// Zeroes all 32 channel records.
void ChannelsReset();
// One tick, at interrupt level.
void PlayerTick();
// The row tick: each channel's cell, then the position change.
void ProcessRow();
// Note set-up of channel ch (1 to 32) from the row's cell, then its
// row-start effect.
void NoteSetup(uint8_t ch, const Cell& cell);
// The next row, wrapping to the next order and from the last order to 0.
void AdvanceRow();
// Moves the song to a position as if it had played up to there (a start at
// a later step of the show): the position, the pattern base and the speed in
// force there (the initial speed and every set-speed command of the rows
// before it, in playing order) are set with interrupts off, so that no tick
// runs half-way, and the next tick is a row tick that reads the new row. The
// notes that were sounding keep sounding until the new rows replace them.
void SongJump(uint8_t order, uint8_t row);
// Brings UltraSound voice ch - 1 up to date with channel ch.
void GusUpdateChannel(uint8_t ch);
