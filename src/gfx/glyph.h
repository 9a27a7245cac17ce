// Text in the show's own 4x5 glyph font.
#pragma once

#include <cstdint>

void GlyphText(uint16_t buffer, int16_t x, int16_t y, uint8_t colour, const uint8_t* text);
