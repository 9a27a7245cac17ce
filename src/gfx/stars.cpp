// The star field: 1000 points scattered once from the program's random
// generator, receding two depth units a frame, projected with integer
// arithmetic and drawn with PutPixel into BackBuffer, jittered by two random
// numbers per point and coloured brighter towards the centre. Depends on the
// run-time (Random, Round), PutPixel and BackBuffer (frame_buffers.h).
#include "gfx/stars.h"

#include "gfx/frame_buffers.h"
#include "machine/program_data.h"
#include "machine/runtime.h"

Star Stars[kStarCount];
ScreenPoint StarPoints[kStarCount];
int16_t StarCentreX = 160;
int16_t StarCentreY = 100;

PROGRAM_DATA(Stars, StarPoints, StarCentreX, StarCentreY);

namespace {

// Reference costs per point (486 cycles): the move; the projection's two
// 16-bit IDIVs; the colour's real arithmetic (two FDIVs, two FMULs, two
// rounds on the coprocessor) with the edge tests and the pixel store. The
// random numbers charge themselves.
constexpr uint32_t kCostMove = 10;
constexpr uint32_t kCostProject = 70;
constexpr uint32_t kCostDraw = 200;

}  // namespace

void StarsInit() {
  StarCentreX = 160;
  StarCentreY = 100;
  for (int i = 1; i <= kStarCount; ++i) {
    Star& s = Stars[i - 1];
    do {
      s.x = int16_t(Random(320) - 160);
      s.y = int16_t(Random(200) - 100);
      s.z = int16_t(i);
    } while (s.x == 0 || s.y == 0);
  }
  StarsProject();
}

void StarsMove() {
  for (Star& s : Stars) {
    s.z = int16_t(s.z + 2);
    if (s.z > 1000) s.z = int16_t(s.z - 1000);
  }
  CpuCharge(kCostMove * kStarCount);
}

void StarsProject() {
  for (int i = 0; i < kStarCount; ++i) {
    const Star& s = Stars[i];
    StarPoints[i].x = int16_t(int16_t(s.x * 128) / s.z + StarCentreX);
    StarPoints[i].y = int16_t(int16_t(s.y * 128) / s.z + StarCentreY);
  }
  CpuCharge(kCostProject * kStarCount);
}

void StarsDraw(int16_t colour_base) {
  for (const ScreenPoint& p : StarPoints) {
    const int16_t jx = int16_t(Random(5));
    const int16_t jy = int16_t(Random(5));
    const int ex = p.x < 160 ? p.x : 320 - p.x;
    const int ey = p.y < 100 ? p.y : 200 - p.y;
    const int32_t cx = Round(double(ex) / 160 * 187);
    const int32_t cy = Round(double(ey) / 100 * 187);
    int32_t k = (cx + cy) / 2 - 60;
    if (k < 0) k = 0;
    if (p.x > 0 && p.x < 320 && p.y > 0 && p.y < 200)
      PutPixel(int16_t(p.x - 2 + jx), int16_t(p.y - 2 + jy), uint8_t(k + colour_base), BackBuffer);
  }
  CpuCharge(kCostDraw * kStarCount);
}

void StarsFrame(int16_t colour_base) {
  StarsMove();
  StarsProject();
  StarsDraw(colour_base);
}
