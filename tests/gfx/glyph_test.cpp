// Glyph text: placement, the character-to-glyph rule, centring and colour.
#include "gfx/glyph.h"

#include "gfx/text.h"
#include "gfx_test.h"

namespace {

class GlyphTest : public GfxTest {
 protected:
  // The inked cells of glyph g with its top-left corner at (x, y).
  static PixelSet Cells(int g, int x, int y) {
    PixelSet s;
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 4; ++c)
        if (GlyphFont[size_t(g)][size_t(r * 4 + c)]) s.insert({x + c, y + r});
    return s;
  }
  static PixelSet Union(PixelSet a, const PixelSet& b) {
    a.insert(b.begin(), b.end());
    return a;
  }
  PixelSet Draw(const uint8_t* text, int x = 10, int y = 20) {
    std::memset(Mem(), 0, 64000);
    GlyphText(buffer_, int16_t(x), int16_t(y), 127, text);
    return Changed();
  }
};

TEST_F(GlyphTest, CharactersAdvanceFivePixelsAndSpacesTakeAStep) {
  EXPECT_EQ(Draw(Counted("AB")), Union(Cells(10, 10, 20), Cells(11, 15, 20)));
  EXPECT_EQ(Draw(Counted("A B")), Union(Cells(10, 10, 20), Cells(11, 20, 20)));
  // The glyph "A" itself: .##. #..# #..# #### #..#
  EXPECT_EQ(Cells(10, 0, 0), (PixelSet{{1, 0},
                                       {2, 0},
                                       {0, 1},
                                       {3, 1},
                                       {0, 2},
                                       {3, 2},
                                       {0, 3},
                                       {1, 3},
                                       {2, 3},
                                       {3, 3},
                                       {0, 4},
                                       {3, 4}}));
  for (Pixel p : Draw(Counted("AB"))) ASSERT_EQ(At(p.first, p.second), 127);
  EXPECT_EQ(Draw(Counted("")), PixelSet{});
  EXPECT_EQ(Draw(Counted("   ")), PixelSet{});
}

TEST_F(GlyphTest, CharactersMapToGlyphs) {
  struct {
    const char* ch;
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
  uint8_t text[21] = {20};
  std::memset(text + 1, 'H', 20);
  PixelSet expect;
  for (int i = 0; i < 20; ++i) expect = Union(expect, Cells(17, 110 + 5 * i, 50));
  EXPECT_EQ(Draw(text, -1, 50), expect);
}

TEST_F(GlyphTest, InkTakesTheColourAndTheRestIsUntouched) {
  for (int i = 0; i < 64000; ++i) Mem()[i] = uint8_t(i % 251);
  GlyphText(buffer_, 5, 50, 127, Counted("8"));
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 4; ++c) {
      const int i = 5 + c + 320 * (50 + r);
      EXPECT_EQ(Mem()[i], GlyphFont[8][size_t(r * 4 + c)] ? 127 : i % 251) << c << "," << r;
    }
}

}  // namespace
