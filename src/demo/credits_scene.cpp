// CreditsScene: 80 bouncing bars, the spiked cube turning on all three
// axes, and the six credit lines.
// Depends on the graphics operations, the 3D renderer and the timeline.
#include "demo/lifecycle.h"
#include "demo/scene_helpers.h"
#include "demo/scenes.h"
#include "demo/timeline.h"
#include "gfx/blur.h"
#include "gfx/draw.h"
#include "gfx/object3d.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "machine/runtime.h"

namespace {

constexpr auto kCredit1 = Counted("  CODE = KALVIREN");
constexpr auto kCredit2 = Counted("  CODE = BRUNDAL");
constexpr auto kCredit3 = Counted("   GFX = KALVIREN");
constexpr auto kCredit4 = Counted(" MUSIC = SELVIK");
constexpr auto kCredit5 = Counted("  LOVE = QUILLOXEN");
constexpr auto kCredit6 = Counted(" PIZZA = DRAVIN");

constexpr int kBars = 80;

}  // namespace

const uint8_t* const CreditLines[kCreditLineCount] = {kCredit1, kCredit2, kCredit3,
                                                      kCredit4, kCredit5, kCredit6};

void MoveBar(Bar& b) {
  Bounce(b.y, b.dy, 0, int16_t(199 - b.h));
}

void CreditsScene() {
  SetRamp(0, 20, 20, 40, 40, 40, 0, 63);
  SetRamp(40, 40, 40, 0, 63, 63, 63, 127);
  SetRamp(0, 63, 63, 63, 43, 40, 128, 255);
  Bar bars[kBars];
  for (Bar& b : bars) {
    b.y = int16_t(Random(199));
    b.h = int16_t(Random(2));
    b.dy = NonZeroStep(3, 6);
    b.base = int16_t(Random(128));
  }
  uint8_t n = 0;
  do {
    for (Bar& b : bars) {
      MoveBar(b);
      const uint8_t c = uint8_t(b.y / 2 + b.base);
      // 2 * h whole rows from row y, as h * 320 words of c in both bytes.
      const uint16_t word = uint16_t(c | (c << 8));
      uint16_t offset = uint16_t(320 * b.y);
      for (int w = 0; w < b.h * 320; ++w, offset = uint16_t(offset + 2))
        PokeW(BackBuffer, offset, word);
      CpuCharge(uint32_t(40 + 4 * 320 * b.h));
    }
    ++n;
    // The three angles together: one step every second frame, 0 to 127.
    const uint8_t angle = uint8_t(n / 2);
    DrawObject(angle, angle, angle, 1, 1, 1, 0, 0, 0, 73, 0, 156, 256, 256, 0, BackBuffer, 255);
    for (int i = 0; i < kCreditLineCount; ++i)
      DrawText8(BackBuffer, 5, int16_t(20 + 30 * i), 0, CreditLines[i]);
    Line(319, 0, 319, 199, 0, BackBuffer);
    Line(0, 0, 0, 199, 0, BackBuffer);
    Blur(BackBuffer);
    Present();
    FrameStep();
  } while (!StepEnded(kStepCredits));
}
