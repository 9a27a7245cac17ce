// RebirthScene: the warm rain of lines, the words that drift with the row,
// the foetus on every other frame, blurred by the row.
// Depends on the graphics operations, the image bank, the timeline and the
// song position.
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
#include "player/song.h"

namespace {

constexpr auto kRebirth = Counted("REBIRTH");
constexpr auto kOf = Counted("OF");
constexpr auto kAncient = Counted("ANCIENT");
constexpr auto kPower = Counted("POWER");
constexpr auto kTurbo = Counted("TURBO");
constexpr auto kFetus = Counted("FETUS");

// The rows that RebirthScene blacks out, in this order.
constexpr int16_t kBlackRows[] = {0, 1, 198, 199};

}  // namespace

void RebirthScene() {
  SetRamp(10, 5, 0, 40, 20, 0, 0, 63);
  SetRamp(40, 20, 10, 63, 35, 10, 64, 127);
  SetRamp(63, 35, 10, 63, 63, 30, 128, 191);
  int16_t v = 0;
  do {
    for (int16_t k = 0; k <= 75; ++k) {
      const int16_t x1 = int16_t(4 * k + Random(20));
      const int16_t x2 = int16_t(4 * k + Random(20));
      Line(x1, 0, x2, 199, 63, BackBuffer);
    }
    // The words follow the v of the previous frame.
    DrawText8(BackBuffer, 170, int16_t(v / 2 + 10), 171, kRebirth);
    DrawText8(BackBuffer, 220, int16_t(v / 2 + 30), 171, kOf);
    DrawText8(BackBuffer, 210, int16_t(v / 2 + 60), 171, kAncient);
    DrawText8(BackBuffer, int16_t(258 + Random(4)), int16_t(v / 2 + 80), 191, kPower);
    DrawText8(BackBuffer, 200, int16_t(165 - v / 2), 171, kTurbo);
    DrawText8(BackBuffer, 200, int16_t(175 - v / 2), 191, kFetus);
    if (Random(2) == 1) DrawImage(BackBuffer, ImageBank, kImageFoetus, 3, -1, 128);
    v = int16_t(2 * SongRow());
    if (v > 63) v = int16_t(v - 63);
    if (0 < v && v < 50) Blur(BackBuffer);
    for (int16_t y : kBlackRows) HLine(0, 320, y, 0, BackBuffer);
    Present();
    FrameStep();
  } while (!StepEnded(kStepRebirth));
}
