// The scenes' shared steps.
#include "demo/scene_helpers.h"

#include "gfx/video.h"
#include "machine/runtime.h"

void Present() {
  WaitRetrace();
  PresentBuffer(BackBuffer, kVideoSegment);
}

int16_t NonZeroStep(uint16_t high, uint16_t span) {
  int16_t d = int16_t(high - Random(span));
  // A step of 0 would stay 0 in Bounce, which only adds or negates it.
  return d == 0 ? int16_t{1} : d;
}

void Bounce(int16_t& v, int16_t& dv, int16_t low, int16_t high) {
  v = int16_t(v + dv);
  // Landing exactly on a limit keeps dv; with low 0, v 1 and dv -3 give v 0 and dv 3.
  if (v < low) {
    v = low;
    dv = int16_t(-dv);
  }
  if (v > high) {
    v = high;
    dv = int16_t(-dv);
  }
}
