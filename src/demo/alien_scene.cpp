// AlienScene: 70 bouncing rings with their tails, the caption and the
// alien's heads over the glow.
// Depends on the graphics operations, the image bank and the timeline.
#include "demo/lifecycle.h"
#include "demo/scene_helpers.h"
#include "demo/scenes.h"
#include "demo/timeline.h"
#include "gfx/blur.h"
#include "gfx/draw.h"
#include "gfx/image_bank.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "machine/runtime.h"

namespace {

constexpr auto kAlienCaption = Counted("ALiENATiON SEGREGATiON EXiLE iNVASiON");

constexpr int kCircles = 70;

}  // namespace

void MoveCircle(CircleObject& o) {
  Bounce(o.r, o.dr, 2, 20);
  Bounce(o.x, o.dx, 21, 298);
  Bounce(o.y, o.dy, 21, 179);
}

void AlienScene() {
  SetRamp(0, 20, 20, 10, 40, 30, 0, 63);
  SetRamp(10, 40, 30, 31, 63, 0, 63, 127);
  SetRamp(31, 63, 0, 63, 63, 63, 128, 254);
  SetDacEntry(255, 20, 20, 41);
  CircleObject rings[kCircles];
  for (CircleObject& o : rings) {
    o.x = int16_t(20 + Random(279));
    o.y = int16_t(20 + Random(159));
    o.r = int16_t(Random(20));
    o.dr = int16_t(1 + Random(2));
    o.dx = NonZeroStep(2, 4);
    o.dy = NonZeroStep(2, 4);
    o.colour = int16_t(Random(128));
  }
  do {
    for (CircleObject& o : rings) {
      MoveCircle(o);
      // With colour 0 this records points instead of drawing a circle.
      Ellipse(o.x, o.y, o.r, o.r, uint8_t(o.colour));
      const int16_t x2 = int16_t(o.x + 20 - Random(40));
      const int16_t y2 = int16_t(o.y + 20 - Random(40));
      Line(o.x, o.y, x2, y2, uint8_t(o.colour), BackBuffer);
      CpuCharge(60);  // the object's fields and tests
    }
    Blur(BackBuffer);
    // Drawn after the blur: sharp now, glowing from the next frame on.
    DrawText8(BackBuffer, 12, 180, 0, kAlienCaption);
    DrawImage(BackBuffer, ImageBank, kImageAlien, -1, 10, 140);
    if (Random(2) == 1)
      DrawImage(BackBuffer, ImageBank, kImageAlien, int16_t(10 + 215 * Random(2)), 10, 128);
    Present();
    FrameStep();
  } while (!StepEnded(kStepAlien));
}
