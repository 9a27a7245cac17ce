// The first four scenes: the grey skeleton with its doubling bands, the
// trembling caption, the star field with the warming emblem, and the bolts
// across the growing ellipse with the sinking title.
//
// Depends on the runtime (BackBuffer, SecondBuffer, FrameStep), the
// graphics operations, the image bank and the song position.
#pragma once

#include <cstdint>

// Variant 1 or 2: which song position ends the scene (10 or 13); it ends
// with FlashWhite. Any other variant runs until Escape.
void RipScene(int16_t variant);
// Variant 1 ends at position 12; variant 2 ends at 17 and shakes harder as
// the song advances. Any other variant runs until Escape.
void BelieveScene(int16_t variant);
// Ends at position 19.
void EmblemScene();
// Ends at position 23.
void DischargeScene();

// Steps of the scenes, one per procedure:

// RipScene: moves the four bands (top rows y[0] to y[3], each `height` rows
// tall) by their random steps, wrapping 1 and 3 to row 0 and 2 and 4 to row
// 179 and 199 - height.
void MoveBands(int16_t (&y)[4], int16_t height);
// RipScene: doubles every colour index of rows y to y + height - 1 of a
// buffer, the top bit dropped.
void DoubleBand(uint16_t buffer, int16_t y, int16_t height);
// DischargeScene: one bolt in colour 55 into BackBuffer between a random
// pair of opposite points of the recorded ellipse, each end jittered.
void DrawBolt();
