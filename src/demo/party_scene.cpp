// PartyScene: two cubes turning side by side and a far one that breathes,
// the face, and the three lines of glyph text.
// Depends on the graphics operations, the 3D renderer, the glyph font, the
// image bank and the timeline.
#include "demo/lifecycle.h"
#include "demo/scene_helpers.h"
#include "demo/scenes.h"
#include "demo/timeline.h"
#include "gfx/blur.h"
#include "gfx/glyph.h"
#include "gfx/image_bank.h"
#include "gfx/object3d.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "machine/runtime.h"

namespace {

constexpr auto kParty1 = Counted("Q U O R V E X  C O R E");
constexpr auto kParty2 = Counted("28 HOUR PASCAL TURBO PARTY CODING");
constexpr auto kParty3 = Counted("DONT TRY THIS AT HOME");

}  // namespace

void PartyScene() {
  SetRamp(63, 58, 38, 0, 0, 28, 0, 127);
  SetRamp(0, 0, 28, 63, 58, 38, 128, 255);
  double t = 0.0;
  uint8_t n = 0;
  do {
    t += 0.05;
    const double s = Sin(t);
    const double c = Cos(t);
    DrawObject(n, 0, 0, 1, 1, 1, 0, 0, 0, -80, 0, 156, 256, 256, 0, BackBuffer, 255);
    DrawObject(n, 0, 0, 1, 1, 1, 0, 0, 0, 80, 0, 156, 256, 256, 0, BackBuffer, 255);
    // The far cube breathes: its factors swing with t and its tips follow
    // the sine (taken again for the tip argument).
    const int16_t fx = int16_t(Round(250 * c + 500));
    const int16_t fy = int16_t(Round(300 * s + 600));
    DrawObject(0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 456, fx, fy, Sin(t), BackBuffer, 255);
    DrawImage(BackBuffer, ImageBank, kImageFace, 55, 7, 127);
    Blur(BackBuffer);
    GlyphText(BackBuffer, 5, 50, 127, kParty1);
    GlyphText(BackBuffer, 5, 58, 127, kParty2);
    GlyphText(BackBuffer, 5, 66, 127, kParty3);
    Present();
    ++n;
    FrameStep();
  } while (!StepEnded(kStepParty));
}
