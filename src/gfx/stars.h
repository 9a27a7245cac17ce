// The star field: 1000 points in perspective drawn as jittering pixels.
#pragma once

#include <cstdint>

#include "gfx/draw.h"

struct Star {
  int16_t x;  // -160..159 from the centre, never 0
  int16_t y;  // -100..99 from the centre, never 0
  int16_t z;  // depth, 1..1000
};

constexpr int kStarCount = 1000;
// Star i (1 to 1000) is Stars[i - 1]; StarPoints[i - 1] is its screen point.
extern Star Stars[kStarCount];
extern ScreenPoint StarPoints[kStarCount];
extern int16_t StarCentreX;
extern int16_t StarCentreY;

void StarsInit();
// StarsMove, StarsProject and StarsDraw (with the colour base), in this order.
void StarsFrame(int16_t colour_base);

// The three steps of a frame.
void StarsMove();
void StarsProject();
void StarsDraw(int16_t colour_base);
