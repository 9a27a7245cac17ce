// Drawing primitives: pixels, spans, lines (plain, clipped, doubled) and the
// midpoint ellipse that draws into BackBuffer or records its points.
#pragma once

#include <cstdint>

#include "gfx/frame_buffers.h"
#include "machine/runtime.h"

struct ScreenPoint {
  int16_t x;
  int16_t y;
};

constexpr int kEllipsePointsMax = 1001;
extern ScreenPoint EllipsePoints[kEllipsePointsMax];
extern int16_t EllipsePointCount;

// Reference cost (486 cycles) of a far call of a small drawing procedure
// with its argument pushes.
constexpr uint32_t kCostPixelCall = 25;

// Offset x + 320 y, with y * 320 as (y shl 8) + (y shl 6), all in 16 bits.
inline uint16_t PixelOffset(int x, int y) {
  return uint16_t(uint16_t(x) + uint16_t(uint16_t(y) << 8) + uint16_t(uint16_t(y) << 6));
}

// Inline: the noise frames call it for every pixel.
inline void PutPixel(int16_t x, int16_t y, uint8_t colour, uint16_t buffer) {
  const uint16_t offset = PixelOffset(x, y);
  if (offset < kFrameBytes) MemPtr(buffer)[offset] = colour;
  CpuCharge(kCostPixelCall);
}
void PutPixelClipped(int16_t x, int16_t y, uint8_t colour, uint16_t buffer);
void HLine(int16_t x1, int16_t x2, int16_t y, uint8_t colour, uint16_t buffer);
void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint16_t buffer);
void LineClipped(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint16_t buffer);
void ThickLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint16_t buffer);
void Ellipse(int16_t cx, int16_t cy, int16_t h, int16_t k, uint8_t colour);
