// The first four scenes: RipScene, BelieveScene, EmblemScene and
// DischargeScene, each with its own frame loop on the song position.
#include "demo/scenes.h"

#include <algorithm>

#include "demo/demo_runtime.h"
#include "gfx/blur.h"
#include "gfx/draw.h"
#include "gfx/image_bank.h"
#include "gfx/stars.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "machine/runtime.h"
#include "player/song.h"

namespace {

constexpr auto kRipTurbo = Counted("R.I.P. Turbo Pascal");
constexpr auto kRipPalette = Counted("  R.I.P. Palette");
constexpr auto kBelieve = Counted("B E L I E V E  N O T H I N G");

void Present() {
  WaitRetrace();
  PresentBuffer(BackBuffer, kVideoSegment);
}

// A frame of pure grey noise, column by column, shown from SecondBuffer.
void NoiseFrame() {
  for (int16_t x = 0; x < 320; ++x) {
    for (int16_t y = 0; y < 200; ++y) PutPixel(x, y, uint8_t(63 + Random(127)), SecondBuffer);
    CpuCharge(200 * 4);  // the loop itself
  }
  PresentBuffer(SecondBuffer, kVideoSegment);
}

bool RipEnds(int16_t variant) {
  if (variant == 1) return SongOrder() >= 10;
  if (variant == 2) return SongOrder() >= 13;
  return false;
}

bool BelieveEnds(int16_t variant) {
  if (variant == 1) return SongOrder() >= 12;
  if (variant == 2) return SongOrder() >= 17;
  return false;
}

}  // namespace

void MoveBands(int16_t (&y)[4], int16_t height) {
  y[0] = int16_t(y[0] + Random(5));
  if (y[0] > 199 - height) y[0] = 0;
  y[1] = int16_t(y[1] - Random(5));
  if (y[1] < 0) y[1] = 179;
  y[2] = int16_t(y[2] + Random(10));
  if (y[2] > 199 - height) y[2] = 0;
  y[3] = int16_t(y[3] - Random(10));
  if (y[3] < 0) y[3] = int16_t(199 - height);
}

void DoubleBand(uint16_t buffer, int16_t y, int16_t height) {
  const uint16_t start = uint16_t(320 * y);
  const uint16_t count = uint16_t(320 * height);
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t* p = MemPtr(buffer, uint16_t(start + i));
    *p = uint8_t(*p << 1);
  }
  CpuCharge(uint32_t{count} * 2);
}

void RipScene(int16_t variant) {
  SetRamp(0, 0, 0, 63, 63, 63, 0, 255);
  const int16_t h = 20;
  int16_t band[4] = {100, 100, 100, 100};
  do {
    ClearBuffer(BackBuffer, 0);
    MoveBands(band, h);
    DrawText8(BackBuffer, int16_t(24 + Random(3)), int16_t(band[0] + 5), 63, kRipTurbo);
    DrawText8(BackBuffer, int16_t(24 + Random(3)), int16_t(band[1] + 5), 63, kRipPalette);
    // The skeleton overhangs the top and bottom edges by three rows each.
    DrawImage(BackBuffer, ImageBank, kImageSkeleton, 200, -1, 63);
    for (int16_t y : band) DoubleBand(BackBuffer, y, h);
    Blur(BackBuffer);
    DrawText8(BackBuffer, 25, int16_t(band[0] + 5), uint8_t(128 + Random(128)), kRipTurbo);
    DrawText8(BackBuffer, 25, int16_t(band[1] + 5), uint8_t(128 + Random(128)), kRipPalette);
    if (SongRow() < 51)
      Present();
    else
      NoiseFrame();  // BackBuffer keeps this frame's drawing, unseen
    FrameStep();
  } while (!RipEnds(variant));
  FlashWhite();
}

void BelieveScene(int16_t variant) {
  SetRamp(0, 0, 0, 63, 63, 63, 0, 255);
  int16_t s = 1;
  do {
    ClearBuffer(BackBuffer, 0);
    if (variant == 2) s = int16_t((SongOrder() - 14) * 4);
    if (s <= 0) s = 1;
    const int16_t x = int16_t(43 - s / 2 + Random(uint16_t(s + 4)));
    const int16_t y = int16_t(94 - s / 2 + Random(uint16_t(s + 4)));
    DrawText8(BackBuffer, x, y, 255, kBelieve);
    Blur(BackBuffer);
    DrawText8(BackBuffer, 45, 96, 255, kBelieve);
    Present();
    FrameStep();
  } while (!BelieveEnds(variant));
}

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
  } while (SongOrder() < 19);
}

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
  } while (SongOrder() < 23);
}
