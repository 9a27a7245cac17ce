// DischargeScene: bolts between opposite points of an ellipse that grows
// to its full size, then the title sinking in through the double blur.
// Depends on the graphics operations (the ellipse's recorded points among
// them), the image bank and the timeline.
#include <algorithm>

#include "demo/lifecycle.h"
#include "demo/scenes.h"
#include "demo/timeline.h"
#include "gfx/blur.h"
#include "gfx/draw.h"
#include "gfx/image_bank.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "machine/runtime.h"

void DrawBolt() {
  const int16_t r = int16_t(Random(uint16_t(EllipsePointCount / 2 - 1)));
  const ScreenPoint p = EllipsePoints[2 * r];
  const ScreenPoint q = EllipsePoints[2 * r + 1];
  const int16_t x1 = int16_t(p.x - 10 + Random(15));
  const int16_t y1 = int16_t(p.y - 10 + Random(15));
  const int16_t x2 = int16_t(q.x - 10 + Random(15));
  const int16_t y2 = int16_t(q.y - 10 + Random(15));
  Line(x1, y1, x2, y2, 55, BackBuffer);
}

void DischargeScene() {
  SetRamp(0, 0, 0, 30, 30, 60, 32, 63);
  SetRamp(30, 30, 60, 10, 0, 10, 63, 127);
  int16_t a = 5;
  uint8_t i = 70;
  do {
    if (a < 73) {
      // Colour 0 records the points; once a is 73 the last one stays.
      Ellipse(159, 99, int16_t(2 * a + 7), int16_t(a + 7), 0);
      const uint8_t c = uint8_t(a / 2 + 10);
      SetRamp(0, 0, 0, c, c, uint8_t(a / 4), 0, 15);
      SetRamp(c, c, uint8_t(a / 4), 0, 0, 0, 16, 31);
    }
    for (int16_t j = 0; j <= a / 2; ++j) DrawBolt();
    if (a >= 73) {
      DrawImage(BackBuffer, ImageBank, kImageTitle, 40, -1, i);
      i = uint8_t(std::min(i + 2, 127));
    }
    a = int16_t(std::min(a + 3, 73));
    Blur(BackBuffer);
    Blur(BackBuffer);
    PresentBuffer(BackBuffer, kVideoSegment);
    FrameStep();
  } while (!StepEnded(kStepDischarge));
}
