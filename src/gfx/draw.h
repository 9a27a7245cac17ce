// Drawing primitives: pixels, spans, lines (plain, clipped, doubled) and the
// midpoint ellipse that draws into BackBuffer or records its points.
#pragma once

#include <cstdint>

struct ScreenPoint {
  int16_t x;
  int16_t y;
};

constexpr int kEllipsePointsMax = 1001;
extern ScreenPoint EllipsePoints[kEllipsePointsMax];
extern int16_t EllipsePointCount;

void PutPixel(int16_t x, int16_t y, uint8_t colour, uint16_t buffer);
void PutPixelClipped(int16_t x, int16_t y, uint8_t colour, uint16_t buffer);
void HLine(int16_t x1, int16_t x2, int16_t y, uint8_t colour, uint16_t buffer);
void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint16_t buffer);
void LineClipped(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint16_t buffer);
void ThickLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint16_t buffer);
void Ellipse(int16_t cx, int16_t cy, int16_t h, int16_t k, uint8_t colour);
