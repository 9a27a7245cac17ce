// The caption scenes: RipScene (the grey skeleton with its doubling bands,
// the two captions and, late in each pattern, frames of pure noise) and
// BelieveScene (the trembling caption), each in two variants.
// Depends on the graphics operations, the image bank, the timeline and the
// song position.
#include <algorithm>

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

constexpr auto kRipTurbo = Counted("R.I.P. Turbo Pascal");
constexpr auto kRipPalette = Counted("  R.I.P. Palette");
constexpr auto kBelieve = Counted("B E L I E V E  N O T H I N G");

// Pixels y to end - 1 of column x of a noise frame, eight seeds at a time
// (each lane takes the generator eight steps at once, so that no step waits
// on the one before it, and the eight greys are worked out side by side):
// the numbers are Random's, in order. The pixels are on the screen, so their
// offsets do not wrap. Returns end.
int16_t NoiseRun(uint8_t* buffer, int16_t x, int16_t y, int16_t end, uint32_t& seed) {
  constexpr uint32_t kMul = 134775813u;  // RandomStep's generator
  constexpr uint32_t kMul2 = kMul * kMul, kAdd2 = kMul + 1;
  constexpr uint32_t kMul4 = kMul2 * kMul2, kAdd4 = kMul2 * kAdd2 + kAdd2;
  constexpr uint32_t kMul8 = kMul4 * kMul4, kAdd8 = kMul4 * kAdd4 + kAdd4;
  constexpr int kLanes = 8;
  auto grey = [](uint32_t s) { return uint8_t(63 + ((uint64_t(s) * 127) >> 32)); };
  uint8_t* const column = buffer + PixelOffset(x, y);
  const int n = end - y;
  int i = 0;
  if (n >= kLanes) {
    uint32_t lane[kLanes];
    lane[0] = seed * kMul + 1;
    for (int k = 1; k < kLanes; ++k) lane[k] = lane[k - 1] * kMul + 1;
    for (;;) {
      uint8_t g[kLanes];
      for (int k = 0; k < kLanes; ++k) g[k] = grey(lane[k]);
      for (int k = 0; k < kLanes; ++k) column[320 * (i + k)] = g[k];
      i += kLanes;
      seed = lane[kLanes - 1];
      if (n - i < kLanes) break;
      for (uint32_t& s : lane) s = s * kMul8 + kAdd8;
    }
  }
  for (; i < n; ++i) column[320 * i] = uint8_t(63 + RandomStep(seed, 127));
  return end;
}

// A frame of pure grey noise, column by column, shown from SecondBuffer:
// PutPixel(x, y, 63 + Random(127), SecondBuffer) for every pixel. Written
// out with the work held (HeldCharge) and the seed in a register, since a
// faster CPU draws more of these frames: the pixels, the numbers and the
// charges are those of the calls, in the same order. The pixels up to the
// next charge that turns work into time are drawn without a check.
void NoiseFrame() {
  uint8_t* const buffer = MemPtr(SecondBuffer);
  constexpr uint32_t kPixelCost = kCostRandom + kCostPixelCall;
  {
    HeldCharge charge;  // back in the clock at the end of the block
    uint32_t seed = RandSeed;
    for (int16_t x = 0; x < 320; ++x) {
      int16_t y = 0;
      while (y < 200) {
        const int16_t free_to = int16_t(std::min<uint64_t>(200, y + charge.Room(kPixelCost)));
        charge.Add(uint64_t(free_to - y) * kPixelCost);
        y = NoiseRun(buffer, x, y, free_to, seed);
        RandSeed = seed;
        if (y == 200) break;
        // The pixel whose charges may let time pass.
        if (charge.Charge(kCostRandom)) seed = RandSeed;
        const uint8_t grey = uint8_t(63 + RandomStep(seed, 127));
        RandSeed = seed;
        const uint16_t offset = PixelOffset(x, y);
        if (offset < kFrameBytes) buffer[offset] = grey;
        if (charge.Charge(kCostPixelCall)) seed = RandSeed;
        ++y;
      }
      if (charge.Charge(200 * 4)) seed = RandSeed;  // the loop itself
    }
  }
  PresentBuffer(SecondBuffer, kVideoSegment);
}

bool RipEnds(int16_t variant) {
  if (variant == 1) return StepEnded(kStepRip1);
  if (variant == 2) return StepEnded(kStepRip2);
  return false;
}

bool BelieveEnds(int16_t variant) {
  if (variant == 1) return StepEnded(kStepBelieve1);
  if (variant == 2) return StepEnded(kStepBelieve2);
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
  // The offsets run on from start in 16 bits: up to the segment's end, then
  // from its start.
  uint8_t* const base = MemPtr(buffer);
  const uint32_t before_wrap = std::min<uint32_t>(count, 0x10000u - start);
  for (uint32_t i = 0; i < before_wrap; ++i) base[start + i] = uint8_t(base[start + i] << 1);
  for (uint32_t i = 0; i < count - before_wrap; ++i) base[i] = uint8_t(base[i] << 1);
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
