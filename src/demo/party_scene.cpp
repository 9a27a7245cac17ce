// The last four scenes: RebirthScene, AlienScene, CreditsScene and
// PartyScene, each with its own frame loop on the song position.
#include "demo/scenes2.h"

#include "demo/demo_runtime.h"
#include "gfx/blur.h"
#include "gfx/draw.h"
#include "gfx/glyph.h"
#include "gfx/image_bank.h"
#include "gfx/object3d.h"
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

constexpr auto kAlienCaption = Counted("ALiENATiON SEGREGATiON EXiLE iNVASiON");

constexpr auto kCredit1 = Counted("  CODE = KALVIREN");
constexpr auto kCredit2 = Counted("  CODE = BRUNDAL");
constexpr auto kCredit3 = Counted("   GFX = KALVIREN");
constexpr auto kCredit4 = Counted(" MUSIC = SELVIK");
constexpr auto kCredit5 = Counted("  LOVE = QUILLOXEN");
constexpr auto kCredit6 = Counted(" PIZZA = DRAVIN");

constexpr auto kParty1 = Counted("Q U O R V E X  C O R E");
constexpr auto kParty2 = Counted("28 HOUR PASCAL TURBO PARTY CODING");
constexpr auto kParty3 = Counted("DONT TRY THIS AT HOME");

// The rows that RebirthScene blacks out, in this order.
constexpr int16_t kBlackRows[] = {0, 1, 198, 199};

constexpr int kCircles = 70;
constexpr int kBars = 80;

void Present() {
  WaitRetrace();
  PresentBuffer(BackBuffer, kVideoSegment);
}

// high - Random(span), with 0 replaced by 1.
int16_t NonZeroStep(uint16_t high, uint16_t span) {
  int16_t d = int16_t(high - Random(span));
  return d == 0 ? int16_t{1} : d;
}

}  // namespace

void MoveCircle(CircleObject& o) {
  o.r = int16_t(o.r + o.dr);
  if (o.r < 2) {
    o.r = 2;
    o.dr = int16_t(-o.dr);
  }
  if (o.r > 20) {
    o.r = 20;
    o.dr = int16_t(-o.dr);
  }
  o.x = int16_t(o.x + o.dx);
  if (o.x > 298) {
    o.x = 298;
    o.dx = int16_t(-o.dx);
  }
  if (o.x < 21) {
    o.x = 21;
    o.dx = int16_t(-o.dx);
  }
  o.y = int16_t(o.y + o.dy);
  if (o.y > 179) {
    o.y = 179;
    o.dy = int16_t(-o.dy);
  }
  if (o.y < 21) {
    o.y = 21;
    o.dy = int16_t(-o.dy);
  }
}

void MoveBar(Bar& b) {
  b.y = int16_t(b.y + b.dy);
  if (b.y < 0) {
    b.y = 0;
    b.dy = int16_t(-b.dy);
  }
  if (b.y + b.h > 199) {
    b.y = int16_t(199 - b.h);
    b.dy = int16_t(-b.dy);
  }
}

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
  } while (SongOrder() < 27);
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
  } while (SongOrder() < 31);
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
    DrawText8(BackBuffer, 5, 20, 0, kCredit1);
    DrawText8(BackBuffer, 5, 50, 0, kCredit2);
    DrawText8(BackBuffer, 5, 80, 0, kCredit3);
    DrawText8(BackBuffer, 5, 110, 0, kCredit4);
    DrawText8(BackBuffer, 5, 140, 0, kCredit5);
    DrawText8(BackBuffer, 5, 170, 0, kCredit6);
    Line(319, 0, 319, 199, 0, BackBuffer);
    Line(0, 0, 0, 199, 0, BackBuffer);
    Blur(BackBuffer);
    Present();
    FrameStep();
  } while (SongOrder() < 35);
}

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
  } while (!(SongOrder() >= 38 && SongRow() >= 48));
}
