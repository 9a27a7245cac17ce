// Drawing primitives: pixels with and without clipping, half-open horizontal
// spans, lines walked with an integer accumulator, the doubled line of the 3D
// renderer and the midpoint ellipse that draws into BackBuffer or records its
// points into EllipsePoints. Offsets are 16-bit, as the addressing of a
// segment gives them; a pixel whose offset lands at 64000..65535 (outside the
// frame buffer) is dropped. Depends on the machine's memory and the demo
// runtime's BackBuffer.
#include "gfx/draw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "demo/demo_runtime.h"
#include "gfx/video.h"
#include "machine/clock.h"
#include "machine/memory.h"
#include "machine/program_data.h"

ScreenPoint EllipsePoints[kEllipsePointsMax];
int16_t EllipsePointCount = 0;

PROGRAM_DATA(EllipsePoints, EllipsePointCount);

namespace {

// Reference costs (486 cycles): a far call of a small drawing procedure with
// its argument pushes, and one step of a line's walk.
constexpr uint32_t kCostPixelCall = 25;
constexpr uint32_t kCostLineStep = 12;
constexpr uint32_t kCostLineCall = 60;

inline uint16_t Offset(int x, int y) {
  // y * 320 as (y shl 8) + (y shl 6), all in 16 bits.
  return uint16_t(uint16_t(x) + uint16_t(uint16_t(y) << 8) + uint16_t(uint16_t(y) << 6));
}

inline void Plot(uint8_t* base, uint16_t offset, uint8_t colour) {
  if (offset < kFrameBytes) base[offset] = colour;
}

inline bool OnScreen(int x, int y) {
  return x >= 0 && x <= 319 && y >= 0 && y <= 199;
}

// The walk shared by Line and LineClipped.
template <bool kClip>
void WalkLine(int x1, int y1, int x2, int y2, uint8_t colour, uint16_t buffer) {
  uint8_t* base = machine::MemPtr(buffer);
  const int dx = x2 - x1, dy = y2 - y1;
  const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
  const int adx = std::abs(dx), ady = std::abs(dy);
  int stx, sty, longer, shorter;
  if (adx > ady) {
    stx = sx, sty = 0, longer = adx, shorter = ady;
  } else {
    stx = 0, sty = sy, longer = ady, shorter = adx;
  }
  int acc = longer >> 1;
  // Coordinates stay 16-bit numbers, as the original's integers are.
  int16_t x = int16_t(x1), y = int16_t(y1);
  for (int i = 0; i <= longer; ++i) {
    if (!kClip || OnScreen(x, y)) Plot(base, Offset(x, y), colour);
    acc += shorter;
    if (acc >= longer) {
      acc -= longer;
      x = int16_t(x + sx), y = int16_t(y + sy);
    } else {
      x = int16_t(x + stx), y = int16_t(y + sty);
    }
  }
  machine::CpuCharge(kCostLineCall + kCostLineStep * uint32_t(longer + 1));
}

// 32-bit signed arithmetic with the wrap-around of the original's longints.
inline int32_t W(int64_t v) {
  return int32_t(uint32_t(uint64_t(v)));
}

}  // namespace

void PutPixel(int16_t x, int16_t y, uint8_t colour, uint16_t buffer) {
  Plot(machine::MemPtr(buffer), Offset(x, y), colour);
  machine::CpuCharge(kCostPixelCall);
}

void PutPixelClipped(int16_t x, int16_t y, uint8_t colour, uint16_t buffer) {
  if (OnScreen(x, y)) Plot(machine::MemPtr(buffer), Offset(x, y), colour);
  machine::CpuCharge(kCostPixelCall + 5);
}

void HLine(int16_t x1, int16_t x2, int16_t y, uint8_t colour, uint16_t buffer) {
  uint8_t* base = machine::MemPtr(buffer);
  // An odd byte first and then words, as the original stores them; the bytes
  // set are the same: n of them from the start offset on, in 16 bits.
  uint16_t offset = Offset(x1, y);
  const uint16_t n = uint16_t(x2 - x1);
  uint32_t left = n;
  while (left > 0) {
    if (offset >= kFrameBytes) {
      // Skip to the wrap at 65536 (offset 0), dropping what lies outside.
      const uint32_t skip = std::min<uint32_t>(left, 0x10000u - offset);
      left -= skip;
      offset = uint16_t(offset + skip);
      continue;
    }
    const uint32_t run = std::min<uint32_t>(left, kFrameBytes - offset);
    std::memset(base + offset, colour, run);
    left -= run;
    offset = uint16_t(offset + run);
  }
  machine::CpuCharge(40 + 2 * uint32_t(n));
}

void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint16_t buffer) {
  WalkLine<false>(x1, y1, x2, y2, colour, buffer);
}

void LineClipped(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint16_t buffer) {
  WalkLine<true>(x1, y1, x2, y2, colour, buffer);
}

void ThickLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint16_t buffer) {
  LineClipped(x1, y1, x2, y2, colour, buffer);
  if (x1 == x2)
    LineClipped(int16_t(x1 - 1), y1, int16_t(x2 - 1), y2, colour, buffer);
  else
    LineClipped(x1, int16_t(y1 - 1), x2, int16_t(y2 - 1), colour, buffer);
}

void Ellipse(int16_t cx, int16_t cy, int16_t h, int16_t k, uint8_t colour) {
  uint8_t* base = machine::MemPtr(BackBuffer);
  int count = 0;
  uint32_t steps = 0;
  // Four screen points per (u, v): drawn, or recorded as two opposite pairs.
  // A recording stops at the table's 1001 entries.
  auto emit = [&](int32_t u, int32_t v) {
    const ScreenPoint p[4] = {
        {int16_t(cx + v), int16_t(cy + u)},
        {int16_t(cx - v), int16_t(cy - u)},
        {int16_t(cx + v), int16_t(cy - u)},
        {int16_t(cx - v), int16_t(cy + u)},
    };
    ++steps;
    for (const ScreenPoint& q : p) {
      if (colour != 0)
        Plot(base, Offset(q.x, q.y), colour);
      else if (count < kEllipsePointsMax)
        EllipsePoints[count++] = q;
    }
  };

  const int32_t H2 = W(int64_t(h) * h), K2 = W(int64_t(k) * k);
  const int32_t twoH2 = W(2 * int64_t(H2)), twoK2 = W(2 * int64_t(K2));
  int32_t u = 0, v = h;
  int32_t pu = 0;
  int32_t pv = W(int64_t(h) * twoK2);
  int32_t d = W(int64_t(H2) - W(int64_t(h) * K2) + K2 / 4);
  emit(u, v);
  while (pu < pv) {
    if (d > 0) {
      v = v - 1;
      pv = W(int64_t(pv) - twoK2);
      d = W(int64_t(d) - pv);
    }
    u = u + 1;
    pu = W(int64_t(pu) + twoH2);
    d = W(int64_t(d) + pu + H2);
    emit(u, v);
  }
  const int32_t diff3 = W(3 * int64_t(W(int64_t(K2) - H2))) / 2;
  const int32_t sum = W(int64_t(pu) + pv);
  d = W(int64_t(d) + W(int64_t(diff3) - sum) / 2);
  while (v > 0) {
    if (d < 0) {
      u = u + 1;
      pu = W(int64_t(pu) + twoH2);
      d = W(int64_t(d) + H2 + pu);
    }
    v = v - 1;
    pv = W(int64_t(pv) - twoK2);
    d = W(int64_t(d) + K2 - pv);
    emit(u, v);
  }
  EllipsePointCount = int16_t(count);
  machine::CpuCharge(kCostLineCall + steps * (colour != 0 ? 4 * kCostPixelCall + 40 : 60));
}
