// Drawing primitives: pixels with and without clipping, half-open horizontal
// spans, lines walked with an integer accumulator, the doubled line of the 3D
// renderer and the midpoint ellipse that draws into BackBuffer or records its
// points into EllipsePoints. Offsets are 16-bit, as the addressing of a
// segment gives them; a pixel whose offset lands at 64000..65535 (outside the
// frame buffer) is dropped. Depends on the run-time (memory, CpuCharge) and
// BackBuffer (frame_buffers.h).
#include "gfx/draw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx/frame_buffers.h"
#include "machine/program_data.h"
#include "machine/runtime.h"

ScreenPoint EllipsePoints[kEllipsePointsMax];
int16_t EllipsePointCount = 0;

PROGRAM_DATA(EllipsePoints, EllipsePointCount);

namespace {

// Reference costs (486 cycles): one step of a line's walk, a line's call.
constexpr uint32_t kCostLineStep = 12;
constexpr uint32_t kCostLineCall = 60;

inline void Plot(uint8_t* base, uint16_t offset, uint8_t colour) {
  if (offset < kFrameBytes) base[offset] = colour;
}

inline bool OnScreen(int x, int y) {
  return x >= 0 && x <= 319 && y >= 0 && y <= 199;
}

// A line's walk: long + 1 pixels, each step straight (along the longer
// axis) or diagonal. Pixel i lies i steps along the longer axis, of which
// (long / 2 + i * short) div long were diagonal, and the accumulator then
// holds the remainder. The coordinates go from one end to the other, so
// they stay 16-bit numbers, as the original's integers are, and the offset
// of a pixel is that of the first plus the steps' offsets, in 16 bits.
struct LineWalk {
  int x1, y1;
  int sx, sy;    // the diagonal step
  int stx, sty;  // the straight step
  int longer, shorter;
};

LineWalk MakeWalk(int x1, int y1, int x2, int y2) {
  const int dx = x2 - x1, dy = y2 - y1;
  LineWalk w{x1, y1, (dx > 0) - (dx < 0), (dy > 0) - (dy < 0), 0, 0, 0, 0};
  const int adx = std::abs(dx), ady = std::abs(dy);
  if (adx > ady)
    w.stx = w.sx, w.longer = adx, w.shorter = ady;
  else
    w.sty = w.sy, w.longer = ady, w.shorter = adx;
  return w;
}

// Where the walk is at pixel i: the accumulator and the pixel's offset.
struct WalkPoint {
  int acc;
  uint16_t offset;
};

WalkPoint PointAt(const LineWalk& w, int i) {
  if (i == 0) return {w.longer >> 1, PixelOffset(w.x1, w.y1)};
  // At most 32767 + 65535 * 65535: it fits 32 bits.
  const uint32_t passed = uint32_t(w.longer >> 1) + uint32_t(i) * uint32_t(w.shorter);
  const int diagonals = int(passed / uint32_t(w.longer));
  const int straights = i - diagonals;
  return {int(passed % uint32_t(w.longer)),
          uint16_t(PixelOffset(w.x1, w.y1) + straights * (w.stx + 320 * w.sty) +
                   diagonals * (w.sx + 320 * w.sy))};
}

// Plots pixels first..last of the walk. On a longer run two walkers take
// them at once, one from `first` and one from the middle, so that neither's
// steps wait on the other's (drawn in one colour, the pixels' order does not
// matter); a short run is not worth the division that places the second.
void PlotWalk(uint8_t* base, const LineWalk& w, int first, int last, uint8_t colour) {
  if (first > last) return;
  const uint16_t diagonal = uint16_t(w.sx + 320 * w.sy);
  const uint16_t straight = uint16_t(w.stx + 320 * w.sty);
  // Held apart from w, which the byte stores could otherwise change.
  const int longer = w.longer, shorter = w.shorter;
  const auto plot_and_step = [&](WalkPoint& p) {
    Plot(base, p.offset, colour);
    p.acc += shorter;
    if (p.acc >= longer) {
      p.acc -= longer;
      p.offset = uint16_t(p.offset + diagonal);
    } else {
      p.offset = uint16_t(p.offset + straight);
    }
  };
  const int pixels = last - first + 1;
  WalkPoint a = PointAt(w, first);
  if (pixels < 32) {
    for (int i = 0; i < pixels; ++i) plot_and_step(a);
    return;
  }
  const int half = pixels / 2;
  WalkPoint b = PointAt(w, first + half);
  for (int i = 0; i < half; ++i) {
    plot_and_step(a);
    plot_and_step(b);
  }
  if (pixels & 1) Plot(base, b.offset, colour);
}

// The pixels i of the walk whose coordinate along the longer axis,
// start + step * i, lies in lo..hi.
void ClipLonger(int start, int step, int lo, int hi, int& first, int& last) {
  if (step > 0)
    first = std::max(first, lo - start), last = std::min(last, hi - start);
  else
    first = std::max(first, start - hi), last = std::min(last, start - lo);
}

// The same for the shorter axis, whose coordinate is start + step * d(i)
// with d(i) = (half + i * short) div long, the diagonal steps so far.
void ClipShorter(const LineWalk& w, int start, int step, int lo, int hi, int& first, int& last) {
  if (step == 0) {
    if (start < lo || start > hi) last = -1;
    return;
  }
  // The range of d on the screen, then the pixels whose d lies in it: d(i)
  // >= q from i = ceil((q * long - half) / short) on, and d(i) <= q up to
  // i = floor(((q + 1) * long - half - 1) / short).
  const int q_lo = step > 0 ? lo - start : start - hi;
  const int q_hi = step > 0 ? hi - start : start - lo;
  const int64_t half = w.longer >> 1;
  if (q_lo > 0) {
    const int64_t n = int64_t(q_lo) * w.longer - half;
    first = int(std::max<int64_t>(first, (n + w.shorter - 1) / w.shorter));
  }
  if (q_hi < 0)
    last = -1;
  else
    last = int(std::min<int64_t>(last, ((int64_t(q_hi) + 1) * w.longer - half - 1) / w.shorter));
}

// 32-bit signed arithmetic with the wrap-around of the original's longints.
inline int32_t W(int64_t v) {
  return int32_t(uint32_t(uint64_t(v)));
}

}  // namespace

void PutPixelClipped(int16_t x, int16_t y, uint8_t colour, uint16_t buffer) {
  if (OnScreen(x, y)) Plot(MemPtr(buffer), PixelOffset(x, y), colour);
  CpuCharge(kCostPixelCall + 5);
}

void HLine(int16_t x1, int16_t x2, int16_t y, uint8_t colour, uint16_t buffer) {
  uint8_t* base = MemPtr(buffer);
  // An odd byte first and then words, as the original stores them; the bytes
  // set are the same: n of them from the start offset on, in 16 bits.
  uint16_t offset = PixelOffset(x1, y);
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
  CpuCharge(40 + 2 * uint32_t(n));
}

void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint16_t buffer) {
  const LineWalk w = MakeWalk(x1, y1, x2, y2);
  PlotWalk(MemPtr(buffer), w, 0, w.longer, colour);
  CpuCharge(kCostLineCall + kCostLineStep * uint32_t(w.longer + 1));
}

void LineClipped(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint16_t buffer) {
  // The whole line is walked (and charged); the pixels on the screen are a
  // run of it, as each coordinate moves one way only.
  const LineWalk w = MakeWalk(x1, y1, x2, y2);
  int first = 0, last = w.longer;
  if (OnScreen(x1, y1) && OnScreen(x2, y2)) {
    // So is every pixel between them.
  } else if (w.stx != 0) {
    ClipLonger(x1, w.stx, 0, 319, first, last);
    ClipShorter(w, y1, w.sy, 0, 199, first, last);
  } else {
    ClipLonger(y1, w.sty, 0, 199, first, last);
    ClipShorter(w, x1, w.sx, 0, 319, first, last);
  }
  PlotWalk(MemPtr(buffer), w, first, last, colour);
  CpuCharge(kCostLineCall + kCostLineStep * uint32_t(w.longer + 1));
}

void ThickLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint16_t buffer) {
  LineClipped(x1, y1, x2, y2, colour, buffer);
  if (x1 == x2)
    LineClipped(int16_t(x1 - 1), y1, int16_t(x2 - 1), y2, colour, buffer);
  else
    LineClipped(x1, int16_t(y1 - 1), x2, int16_t(y2 - 1), colour, buffer);
}

void Ellipse(int16_t cx, int16_t cy, int16_t h, int16_t k, uint8_t colour) {
  uint8_t* base = MemPtr(BackBuffer);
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
        Plot(base, PixelOffset(q.x, q.y), colour);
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
  CpuCharge(kCostLineCall + steps * (colour != 0 ? 4 * kCostPixelCall + 40 : 60));
}
