// The timeline's end test, the start step and the consistent read of the
// song position.
#include "demo/timeline.h"

#include "machine/program_data.h"
#include "player/song.h"

int StartStep = 1;
int RunningStep = 0;

PROGRAM_DATA(StartStep, RunningStep);

bool StepEnded(int step) {
  const SongPosition end = kStepEnd[step];
  return SongOrder() >= end.order && SongRow() >= end.row;
}

SongPosition ReadSongPosition() {
  SongPosition p;
  uint8_t before;
  do {
    before = SongOrder();
    p.row = SongRow();
    p.order = SongOrder();
  } while (p.order != before);
  return p;
}
