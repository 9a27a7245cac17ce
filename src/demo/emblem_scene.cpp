// EmblemScene: the star field in a palette of its own, the white flash at
// frame 192, then the emblem warming in through the blur.
// Depends on the star field, the graphics operations, the image bank and
// the timeline.
#include "demo/lifecycle.h"
#include "demo/scene_helpers.h"
#include "demo/scenes.h"
#include "demo/timeline.h"
#include "gfx/blur.h"
#include "gfx/image_bank.h"
#include "gfx/stars.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "machine/runtime.h"

void EmblemScene() {
  for (uint8_t i = 0; i < 64; ++i) {
    SetDacEntry(i, uint8_t(i / 2), 0, i);
    SetDacEntry(uint8_t(64 + i), uint8_t(i / 2 + 31), uint8_t(i / 2), uint8_t(63 - i));
    SetDacEntry(uint8_t(128 + i), 63, uint8_t(i / 2 + 31), 0);
  }
  int16_t a = -128;
  int16_t b = 31;
  do {
    StarsFrame(b);
    if (a == 63) {  // the flash; from here on the stars are near black
      ClearBuffer(BackBuffer, 63);
      b = 0;
    }
    if (a > 63) DrawImage(BackBuffer, ImageBank, kImageEmblem, -1, -1, uint8_t(a + Random(2)));
    Blur(BackBuffer);
    Present();
    if (a < 145) ++a;
    FrameStep();
  } while (!StepEnded(kStepEmblem));
}
