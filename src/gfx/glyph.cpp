// Glyph text: counted strings in the show's 4x5 font, each glyph drawn with
// DrawSprite so that its empty cells stay transparent. Owns GlyphFont.
// Depends on DrawSprite.
#include "gfx/glyph.h"

#include "gfx/text.h"

namespace {

// The glyphs as drawn: five rows of four cells, '#' ink.
constexpr const char* kGlyphArt[kGlyphCount][5] = {
    {".##.", "#..#", "####", "#..#", ".##."},  // 0 0
    {"..#.", ".##.", "..#.", "..#.", "..#."},  // 1 1
    {".##.", "#..#", "..#.", ".#..", "####"},  // 2 2
    {"###.", "...#", ".##.", "...#", "###."},  // 3 3
    {"#..#", "#..#", "####", "...#", "...#"},  // 4 4
    {"####", "#...", "###.", "...#", "###."},  // 5 5
    {".###", "#...", "###.", "#..#", ".##."},  // 6 6
    {"####", "...#", "..#.", ".#..", "#..."},  // 7 7
    {".##.", "#..#", ".##.", "#..#", ".##."},  // 8 8
    {"####", "#..#", "####", "...#", "####"},  // 9 9
    {".##.", "#..#", "#..#", "####", "#..#"},  // 10 A
    {"###.", "#..#", "###.", "#..#", "###."},  // 11 B
    {".###", "#...", "#...", "#...", ".###"},  // 12 C
    {"###.", "#..#", "#..#", "#..#", "###."},  // 13 D
    {"####", "#...", "###.", "#...", "####"},  // 14 E
    {"####", "#...", "###.", "#...", "#..."},  // 15 F
    {".###", "#...", "#.##", "#..#", ".##."},  // 16 G
    {"#..#", "#..#", "####", "#..#", "#..#"},  // 17 H
    {".###", "..#.", "..#.", "..#.", ".###"},  // 18 I
    {"...#", "...#", "...#", "#..#", ".##."},  // 19 J
    {"#..#", "#.#.", "##..", "#.#.", "#..#"},  // 20 K
    {"#...", "#...", "#...", "#...", "####"},  // 21 L
    {"#..#", "####", "#..#", "#..#", "#..#"},  // 22 M
    {"#..#", "##.#", "#.##", "#..#", "#..#"},  // 23 N
    {".##.", "#..#", "#..#", "#..#", ".##."},  // 24 O
    {"###.", "#..#", "###.", "#...", "#..."},  // 25 P
    {".##.", "#..#", "#..#", "#.#.", ".#.#"},  // 26 Q
    {"###.", "#..#", "###.", "#.#.", "#..#"},  // 27 R
    {".###", "#...", ".##.", "...#", "###."},  // 28 S
    {"####", "..#.", "..#.", "..#.", "..#."},  // 29 T
    {"#..#", "#..#", "#..#", "#..#", ".##."},  // 30 U
    {"#.#.", "#.#.", "#.#.", "###.", ".#.."},  // 31 V
    {"#..#", "#..#", "#..#", "####", "#..#"},  // 32 W
    {"#..#", "#..#", ".##.", "#..#", "#..#"},  // 33 X
    {"#..#", "#..#", ".###", "...#", ".##."},  // 34 Y
    {"####", "..#.", ".#..", "#...", "####"},  // 35 Z
    {"....", "....", "####", "....", "...."},  // 36 -
    {"....", "####", "....", "####", "...."},  // 37 =
    {"....", "....", "....", "....", "..#."},  // 38 .
    {"....", "....", "....", ".##.", "..#."},  // 39 ,
    {"..#.", ".#..", ".#..", ".#..", "..#."},  // 40 (
    {".#..", "..#.", "..#.", "..#.", ".#.."},  // 41 )
    {".##.", "#..#", "..#.", "....", "..#."},  // 42 ?
};

constexpr GlyphCells MakeGlyphFont() {
  GlyphCells t{};
  for (int g = 0; g < kGlyphCount; ++g)
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 4; ++c) t[g][r * 4 + c] = kGlyphArt[g][r][c] == '#' ? 1 : 0;
  return t;
}

// The glyph of a character, or -1 for one that draws nothing.
int GlyphIndex(uint8_t ch) {
  switch (ch) {
    case '-':
      return 36;
    case '=':
      return 37;
    case '.':
      return 38;
    case ',':
      return 39;
    case '(':
      return 40;
    case ')':
      return 41;
    case '?':
      return 42;
    default:
      break;
  }
  // "A" and above count from glyph 10; the seven codes after "Z" fall on the
  // punctuation glyphs. Codes above "a" have no glyph and are skipped.
  if (ch >= 'A') return ch - 55 < kGlyphCount ? ch - 55 : -1;
  // Below "A" a character is read as a one-digit number: not a digit reads as 0.
  return ch >= '0' && ch <= '9' ? ch - '0' : 0;
}

}  // namespace

constinit const GlyphCells GlyphFont = MakeGlyphFont();

void GlyphText(uint16_t buffer, int16_t x, int16_t y, uint8_t colour, const uint8_t* text) {
  const uint8_t n = text[0];
  // Centring shifts a negative width arithmetically (only longer than 64
  // characters, which the show never centres).
  if (x < 0) x = int16_t((320 - 5 * n) >> 1);
  for (int i = 1; i <= n; ++i) {
    const uint8_t ch = text[i];
    if (ch == ' ') continue;
    const int glyph = GlyphIndex(ch);
    if (glyph < 0) continue;
    DrawSprite(buffer, int16_t(x + 5 * (i - 1)), y, 4, 5, GlyphFont[glyph].data(),
               uint8_t(colour - 1));
  }
}
