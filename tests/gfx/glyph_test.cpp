// Glyph text: placement, the character-to-glyph rule, centring and colour.
#include "gfx/glyph.h"

#include "gfx/text.h"
#include "gfx_test.h"

namespace {

// Compares the pixels a GlyphText call changes with sets built from glyph numbers. Cells reads
// GlyphFont itself, so tests using it prove placement and mapping but not the shapes; those are
// checked against a separate table below.
class GlyphTest : public GfxTest {
 protected:
  // The inked cells of glyph g with its top-left corner at (x, y).
  static PixelSet Cells(int g, int x, int y) {
    PixelSet s;
    // A glyph is 4 cells wide and 5 high, stored row by row, so row 1, column 3 is entry 7.
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 4; ++c)
        if (GlyphFont[size_t(g)][size_t(r * 4 + c)]) s.insert({x + c, y + r});
    return s;
  }
  static PixelSet Union(PixelSet a, const PixelSet& b) {
    a.insert(b.begin(), b.end());
    return a;
  }
  // The buffer is cleared first so that Changed() reports this call alone. Text starts with its
  // length byte.
  PixelSet Draw(const uint8_t* text, int x = 10, int y = 20) {
    std::memset(Mem(), 0, 64000);
    GlyphText(buffer_, int16_t(x), int16_t(y), 127, text);
    return Changed();
  }
};

TEST_F(GlyphTest, CharactersAdvanceFivePixelsAndSpacesTakeAStep) {
  // A is glyph 10 and B glyph 11. The step of 5 leaves one blank column between glyphs, and a
  // space moves B from x = 15 to 20.
  EXPECT_EQ(Draw(Counted("AB")), Union(Cells(10, 10, 20), Cells(11, 15, 20)));
  EXPECT_EQ(Draw(Counted("A B")), Union(Cells(10, 10, 20), Cells(11, 20, 20)));
  // The buffer still holds this Draw's picture while the loop reads it.
  for (Pixel p : Draw(Counted("AB"))) ASSERT_EQ(At(p.first, p.second), 127);
  EXPECT_EQ(Draw(Counted("")), PixelSet{});
  EXPECT_EQ(Draw(Counted("   ")), PixelSet{});
}

// The font as its table gives it, written out here on its own: each glyph's
// five rows top to bottom as hexadecimal digits, the leftmost cell the
// digit's highest bit (glyph "0": .##. #..# #### #..# .##. is 6 9 F 9 6).
// Each character draws exactly its glyph's inked cells.
TEST_F(GlyphTest, EveryCharacterDrawsItsGlyphFromTheFontTable) {
  // Entries stand in glyph order and must number kGlyphCount: if that grows without a new entry
  // here, the rest hold null pointers, which the loop below would read through.
  struct {
    const char* ch;
    const char* rows;
  } const font[kGlyphCount] = {
      {"0", "69F96"}, {"1", "26222"}, {"2", "6924F"}, {"3", "E161E"}, {"4", "99F11"},
      {"5", "F8E1E"}, {"6", "78E96"}, {"7", "F1248"}, {"8", "69696"}, {"9", "F9F1F"},
      {"A", "699F9"}, {"B", "E9E9E"}, {"C", "78887"}, {"D", "E999E"}, {"E", "F8E8F"},
      {"F", "F8E88"}, {"G", "78B96"}, {"H", "99F99"}, {"I", "72227"}, {"J", "11196"},
      {"K", "9ACA9"}, {"L", "8888F"}, {"M", "9F999"}, {"N", "9DB99"}, {"O", "69996"},
      {"P", "E9E88"}, {"Q", "699A5"}, {"R", "E9EA9"}, {"S", "7861E"}, {"T", "F2222"},
      {"U", "99996"}, {"V", "AAAE4"}, {"W", "999F9"}, {"X", "99699"}, {"Y", "99716"},
      {"Z", "F248F"}, {"-", "00F00"}, {"=", "0F0F0"}, {".", "00002"}, {",", "00062"},
      {"(", "24442"}, {")", "42224"}, {"?", "69202"},
  };
  for (int g = 0; g < kGlyphCount; ++g) {
    PixelSet expect;
    for (int r = 0; r < 5; ++r) {
      const char digit = font[g].rows[r];
      // For "A", the second row's digit 9 is binary 1001, so columns 0 and 3 are inked: pixels
      // (10, 21) and (13, 21).
      const int bits = digit <= '9' ? digit - '0' : digit - 'A' + 10;
      for (int c = 0; c < 4; ++c)
        if (bits & (8 >> c)) expect.insert({10 + c, 20 + r});
    }
    const uint8_t text[2] = {1, uint8_t(font[g].ch[0])};
    EXPECT_EQ(Draw(text), expect) << "glyph " << g << " (" << font[g].ch << ")";
  }
}

TEST_F(GlyphTest, CharactersMapToGlyphs) {
  struct {
    const char* ch;
    // Some characters borrow another's glyph: "!" and ":" draw as "0", "[" as "-", and "a" as "?".
    int glyph;  // -1: draws nothing
  } const cases[] = {{"0", 0},  {"7", 7},  {"Z", 35}, {"-", 36}, {"=", 37}, {".", 38},
                     {",", 39}, {"(", 40}, {")", 41}, {"?", 42}, {"!", 0},  {":", 0},
                     {"[", 36}, {"a", 42}, {"b", -1}, {"z", -1}};
  for (const auto& c : cases) {
    const uint8_t text[2] = {1, uint8_t(c.ch[0])};
    EXPECT_EQ(Draw(text), c.glyph < 0 ? PixelSet{} : Cells(c.glyph, 10, 20)) << c.ch;
  }
}

TEST_F(GlyphTest, NegativeXCentresOnFivePixelSteps) {
  // A length byte of 20 and then 20 letters, with no terminator. They take 20 * 5 = 100 pixels, so
  // the centred text starts at (320 - 100) / 2 = 110. H is glyph 17.
  uint8_t text[21] = {20};
  std::memset(text + 1, 'H', 20);
  PixelSet expect;
  for (int i = 0; i < 20; ++i) expect = Union(expect, Cells(17, 110 + 5 * i, 50));
  EXPECT_EQ(Draw(text, -1, 50), expect);
}

TEST_F(GlyphTest, InkTakesTheColourAndTheRestIsUntouched) {
  // A patterned background shows whether cells without ink keep their old value, which a black one
  // could not tell from being painted 0. No cell of the glyph's box holds 127 beforehand, so stray
  // ink would show as well.
  for (int i = 0; i < 64000; ++i) Mem()[i] = uint8_t(i % 251);
  GlyphText(buffer_, 5, 50, 127, Counted("8"));
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 4; ++c) {
      // The offset of pixel (5 + c, 50 + r), starting at 16005. Only the glyph's own 20 cells are
      // compared.
      const int i = 5 + c + 320 * (50 + r);
      EXPECT_EQ(Mem()[i], GlyphFont[8][size_t(r * 4 + c)] ? 127 : i % 251) << c << "," << r;
    }
}

}  // namespace
