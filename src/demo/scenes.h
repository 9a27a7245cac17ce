// The eight scenes of the show, each with its own frame loop on the song
// position, and the steps they are made of. Each scene ends where the
// timeline says its step ends (timeline.h); one file per scene:
//
//   caption_scenes.cpp   RipScene, BelieveScene (the grey skeleton with its
//                        doubling bands; the trembling caption)
//   emblem_scene.cpp     EmblemScene (the star field, the flash, the
//                        warming emblem)
//   discharge_scene.cpp  DischargeScene (bolts across the growing ellipse,
//                        the sinking title)
//   rebirth_scene.cpp    RebirthScene (the warm rain with the foetus)
//   alien_scene.cpp      AlienScene (the rings and the alien)
//   credits_scene.cpp    CreditsScene (the bars, the spiked cube, the credits)
//   party_scene.cpp      PartyScene (three cubes, the face, the glyph text)
//   scene_helpers.*      what more than one scene uses
//
// Depends on the runtime (BackBuffer, SecondBuffer, FrameStep), the graphics
// operations, the 3D renderer, the image bank and the timeline.
#pragma once

#include <cstdint>

// Variant 1 or 2: which step of the timeline it is (kStepRip1, kStepRip2),
// and so where it ends; it ends with FlashWhite. Any other variant runs
// until Escape.
void RipScene(int16_t variant);
// Variant 1 is kStepBelieve1; variant 2 is kStepBelieve2 and shakes harder as
// the song advances. Any other variant runs until Escape.
void BelieveScene(int16_t variant);
void EmblemScene();
void DischargeScene();
void RebirthScene();
void AlienScene();
void CreditsScene();
// The credit lines that CreditsScene draws, one under another, as counted
// strings (the page lists them too).
constexpr int kCreditLineCount = 6;
extern const uint8_t* const CreditLines[kCreditLineCount];
void PartyScene();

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
