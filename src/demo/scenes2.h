// The last four scenes: the warm rain with the foetus, the rings and the
// alien, the bars with the spiked cube and the credits, and the three cubes
// with the face and the glyph text.
//
// Depends on the runtime (BackBuffer, FrameStep), the graphics operations,
// the 3D renderer, the image bank and the song position.
#pragma once

#include <cstdint>

// Ends at position 27.
void RebirthScene();
// Ends at position 31.
void AlienScene();
// Ends at position 35.
void CreditsScene();
// Ends at row 48 of position 38 or later.
void PartyScene();

// A ring of AlienScene: centre, radius, radius change, movement, colour.
struct CircleObject {
  int16_t x, y, r, dr, dx, dy, colour;
};
// A bar of CreditsScene: top row, half height (the bar covers 2 * h rows),
// movement per frame, colour base.
struct Bar {
  int16_t y, h, dy, base;
};

// One frame's movement of a ring: radius between 2 and 20, centre between
// (21, 21) and (298, 179), each reversing at its limit.
void MoveCircle(CircleObject& o);
// One frame's movement of a bar: reverses at row 0 and where it would pass
// row 199.
void MoveBar(Bar& b);
