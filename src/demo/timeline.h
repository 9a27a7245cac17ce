// The show's timeline as song positions: its steps, the position at which
// each ends (the one table that both the steps' end tests and a start at a
// later step read), the step to start at, and the reading of the song
// position that the player publishes.
//
// Depends on the song position (player/song.h).
#pragma once

#include <cstdint>

// A song position: an index into the order list and a row of its pattern.
struct SongPosition {
  uint8_t order;
  uint8_t row;
};

// The steps of the timeline, in playing order (RunStep runs each).
enum ShowStep : int {
  kStepOpeningWait = 1,
  kStepOpeningTitle,
  kStepTitleCard,
  kStepRip1,
  kStepBelieve1,
  kStepRip2,
  kStepBelieve2,
  kStepEmblem,
  kStepDischarge,
  kStepRebirth,
  kStepAlien,
  kStepCredits,
  kStepParty,
  kStepFadeOut,
  kStepShutdown,
};
constexpr int kShowSteps = kStepShutdown;

// Where each step ends (index 1 to kShowSteps - 1; entry 0 unused): its frame
// loop ends once the song's order is at least this order and its row at
// least this row (StepEnded). Step s + 1 starts where step s ends; the
// fade-out runs its own frames and leaves the song where it found it.
inline constexpr SongPosition kStepEnd[kShowSteps] = {
    {0, 0},  {0, 32}, {1, 14}, {1, 30}, {10, 0}, {12, 0},  {13, 0},  {17, 0},
    {19, 0}, {23, 0}, {27, 0}, {31, 0}, {35, 0}, {38, 48}, {38, 48},
};

// Where step s starts (2 to kShowSteps; step 1 starts at the song's start).
constexpr SongPosition StepStart(int step) {
  return kStepEnd[step - 1];
}

// The end test of a step's frame loop: the order read, then (if the order is
// far enough) the row, each once.
bool StepEnded(int step);

// The step (1 to kShowSteps) at which the show starts; 1, the default, is
// the whole show. A later step makes the song jump to that step's start
// before the step runs (for development, and for a viewer who wants to see
// one part again). A value outside 1 to kShowSteps plays the whole show.
extern int StartStep;

// The step that is running (1 to kShowSteps), 0 before the first: for a
// host that marks the steps on a timeline.
extern int RunningStep;

// Reads CurrentOrder and CurrentRow as a pair that belongs to one player
// row (the order is read before and after the row until it is unchanged).
SongPosition ReadSongPosition();
