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
  return d == 0 ? int16_t{1} : d;
}
