// Text in the show's own 4x5 glyph font.
#pragma once

#include <array>
#include <cstdint>

constexpr int kGlyphCount = 43;
constexpr int kGlyphBytes = 20;  // 5 rows of 4 cells, top row first; 1 = ink
// Glyphs 0-9 the digits, 10-35 "A" to "Z", then "-", "=", ".", ",", "(", ")", "?".
using GlyphCells = std::array<std::array<uint8_t, kGlyphBytes>, kGlyphCount>;
extern const GlyphCells GlyphFont;

void GlyphText(uint16_t buffer, int16_t x, int16_t y, uint8_t colour, const uint8_t* text);
