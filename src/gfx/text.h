// Text and image rendering: counted strings in the BIOS 8x8 font, 1-bit
// images from an image bank, byte-per-pixel sprites with transparency.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/types.h"

// The video BIOS's 8x8 character table (8 bytes per character) that
// DrawText8 draws with; VideoInit asks the BIOS for it.
extern FarPtr BiosFont;

// A counted string: a length byte, then that many character codes.
template <size_t N>
struct CountedString {
  uint8_t bytes[N];
  constexpr const uint8_t* data() const { return bytes; }
  constexpr operator const uint8_t*() const { return bytes; }
};

// Makes a counted string from a string literal at compile time.
template <size_t N>
constexpr CountedString<N> Counted(const char (&s)[N]) {
  static_assert(N - 1 <= 255, "a counted string holds at most 255 characters");
  CountedString<N> c{};
  c.bytes[0] = uint8_t(N - 1);
  for (size_t i = 0; i + 1 < N; ++i) c.bytes[i + 1] = uint8_t(s[i]);
  return c;
}

void DrawText8(uint16_t buffer, int16_t x, int16_t y, uint8_t colour, const uint8_t* text);
void DrawImage(uint16_t buffer, const uint8_t* bank, uint16_t image, int16_t x, int16_t y,
               uint8_t colour);
void DrawSprite(uint16_t buffer, int16_t x, int16_t y, uint8_t width, uint8_t height,
                const uint8_t* source, uint8_t colour_offset);
