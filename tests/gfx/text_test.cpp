// The 8x8 text, 1-bit image and sprite blitters.
#include "gfx/text.h"

#include <random>
#include <vector>

#include "gfx/image_bank.h"
#include "gfx_test.h"
#include "machine/rom_font.h"

namespace {

class TextTest : public GfxTest {
 protected:
  // A font of our own in memory, its far pointer in BiosFont: "A" has only
  // bit 7 of row 0 set, "B" only bit 0 of row 0, "#" every bit.
  void UseFixtureFont() {
    const FarPtr font = GetMem(2048);
    uint8_t* f = machine::MemPtr(font);
    std::memset(f, 0, 2048);
    f[8 * 'A'] = 0x80;
    f[8 * 'B'] = 0x01;
    std::memset(f + 8 * '#', 0xFF, 8);
    BiosFont = font;
  }
};

TEST_F(TextTest, GlyphBitsAreColumnsFromBit7) {
  UseFixtureFont();
  DrawText8(buffer_, 5, 188, 6, Counted("A"));
  EXPECT_EQ(Changed(), (PixelSet{{5, 188}}));
  std::memset(Mem(), 0, 64000);
  DrawText8(buffer_, 5, 188, 6, Counted("B"));
  EXPECT_EQ(Changed(), (PixelSet{{12, 188}}));
  std::memset(Mem(), 0, 64000);
  // A space sets nothing but takes its 8 pixels; characters follow 8 apart.
  DrawText8(buffer_, 5, 188, 6, Counted("A AB"));
  EXPECT_EQ(Changed(), (PixelSet{{5, 188}, {21, 188}, {36, 188}}));
}

TEST_F(TextTest, NegativeXCentresAndAnEmptyTextDrawsNothing) {
  UseFixtureFont();
  struct {
    int length, left;
  } const cases[] = {{39, 4}, {10, 120}, {1, 156}};
  for (const auto& c : cases) {
    std::memset(Mem(), 0, 64000);
    uint8_t text[64] = {uint8_t(c.length)};
    std::memset(text + 1, 'A', size_t(c.length));
    DrawText8(buffer_, -1, 30, 6, text);
    const PixelSet s = Changed();
    ASSERT_EQ(s.size(), size_t(c.length));
    EXPECT_EQ(*s.begin(), (Pixel{c.left, 30})) << c.length << " characters";
  }
  std::memset(Mem(), 0, 64000);
  for (int16_t x : {int16_t(-1), int16_t(0), int16_t(100)})
    DrawText8(buffer_, x, 0, 6, Counted(""));
  EXPECT_EQ(Changed(), PixelSet{});
}

TEST_F(TextTest, ReadsTheRomFontThroughTheBiosPointer) {
  DrawText8(buffer_, 100, 50, 200, Counted("Hg~"));
  for (int i = 0; i < 3; ++i) {
    const unsigned char* glyph = &RomFont8x8[8 * uint8_t("Hg~"[i])];
    for (int k = 0; k < 8; ++k)
      for (int j = 0; j < 8; ++j)
        ASSERT_EQ(At(100 + 8 * i + j, 50 + k), (glyph[k] & (0x80 >> j)) ? 200 : 0)
            << "character " << i << " row " << k << " column " << j;
  }
}

TEST_F(TextTest, TextPastTheBufferEndIsDropped) {
  UseFixtureFont();
  DrawText8(buffer_, 312, 196, 6, Counted("##"));
  // Rows 196..199 of the first cell; the second cell wraps to x = 0 of the
  // rows below and only its row 197..199 part lands inside.
  EXPECT_EQ(Changed().size(), size_t(8 * 4 + 8 * 3));
  EXPECT_TRUE(TailUntouched());
}

TEST_F(TextTest, DrawText8SetsThePixelsOfTheBitByBitWalk) {
  std::mt19937 rng(8);
  std::vector<uint8_t> expect(65536);
  for (int round = 0; round < 300; ++round) {
    uint8_t text[41] = {uint8_t(1 + rng() % 40)};
    for (int i = 1; i <= text[0]; ++i) text[i] = uint8_t(rng());
    // Anywhere, and often on the last rows, where a cell reaches past the
    // buffer's end or wraps the 16-bit offset.
    int16_t x = int16_t(int(rng() % 400) - 20);
    int16_t y = int16_t(round % 2 ? 185 + int(rng() % 30) : int(rng() % 400) - 100);
    if (round % 3 == 0) {
      // Underscores (a full bottom row) whose cells end right at the buffer's end.
      std::memset(text + 1, '_', text[0]);
      x = int16_t(290 + rng() % 40), y = int16_t(192 + rng() % 2);
    }
    for (int i = 0; i < 64000; ++i) Mem()[i] = uint8_t(i % 7);
    std::memcpy(expect.data(), Mem(), 65536);
    const int left = x < 0 ? 160 - 4 * text[0] : x;
    for (int i = 0; i < text[0]; ++i)
      for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 8; ++j) {
          const uint16_t at = uint16_t(left + 8 * i + j + 320 * (y + k));
          if ((RomFont8x8[8 * text[1 + i] + k] & (0x80 >> j)) && at < 64000) expect[at] = 9;
        }
    DrawText8(buffer_, x, y, 9, text);
    ASSERT_EQ(std::memcmp(Mem(), expect.data(), 65536), 0) << x << "," << y;
  }
}

// A small bank: a 3x3 picture whose rows cross a byte boundary, a 5x3 one
// for the centring and a 4x206 one that overhangs the buffer when centred.
struct Bank {
  std::vector<uint8_t> bytes;
  uint16_t Add(int w, int h, const std::vector<int>& bits) {
    const uint16_t offset = uint16_t(bytes.size());
    bytes.insert(bytes.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)});
    std::vector<uint8_t> packed(size_t((w * h + 7) / 8), 0);
    for (size_t p = 0; p < bits.size(); ++p)
      if (bits[p]) packed[p / 8] = uint8_t(packed[p / 8] | (1 << (p % 8)));
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    bytes.push_back(0xFF);
    return offset;
  }
};

TEST_F(TextTest, DrawImageWalksTheBitStreamRowByRow) {
  Bank bank;
  const uint16_t small = bank.Add(3, 3, {1, 0, 1, 0, 1, 1, 1, 1, 0});
  const uint16_t wide = bank.Add(5, 3, std::vector<int>(15, 1));
  EXPECT_EQ(wide, 4 + 2 + 1);

  DrawImage(buffer_, bank.bytes.data(), small, 10, 20, 3);
  EXPECT_EQ(Changed(), (PixelSet{{10, 20}, {12, 20}, {11, 21}, {12, 21}, {10, 22}, {11, 22}}));
  // A 0 bit leaves the pixel; drawn again, set bits take the new colour.
  Set(11, 20, 77);
  DrawImage(buffer_, bank.bytes.data(), small, 10, 20, 4);
  EXPECT_EQ(At(11, 20), 77);
  EXPECT_EQ(At(10, 20), 4);
  EXPECT_EQ(At(12, 21), 4);

  struct {
    int x, y, left, top;
  } const places[] = {{-1, -1, 158, 99}, {-1, 10, 158, 10}, {40, -1, 40, 99}, {0, 0, 0, 0}};
  for (const auto& p : places) {
    std::memset(Mem(), 0, 64000);
    DrawImage(buffer_, bank.bytes.data(), wide, int16_t(p.x), int16_t(p.y), 1);
    const PixelSet s = Changed();
    ASSERT_EQ(s.size(), 15u);
    EXPECT_EQ(*s.begin(), (Pixel{p.left, p.top})) << p.x << "," << p.y;
    EXPECT_EQ(*s.rbegin(), (Pixel{p.left + 4, p.top + 2})) << p.x << "," << p.y;
  }
}

TEST_F(TextTest, OverhangingRowsOfATallImageAreDropped) {
  Bank bank;
  const uint16_t tall = bank.Add(4, 206, std::vector<int>(4 * 206, 1));
  DrawImage(buffer_, bank.bytes.data(), tall, -1, -1, 8);  // rows -3 to 202
  PixelSet expect;
  for (int y = 0; y < 200; ++y)
    for (int x = 158; x < 162; ++x) expect.insert({x, y});
  EXPECT_EQ(Changed(), expect);
  EXPECT_TRUE(TailUntouched());
}

// The pixels that a record's set bits put on the screen with the top-left
// corner at (x, y), rows outside 0..199 left out.
PixelSet ImagePixels(const uint8_t* bank, unsigned image, int x, int y) {
  const uint8_t* r = bank + image;
  const int w = r[0] | (r[1] << 8), h = r[2] | (r[3] << 8);
  PixelSet s;
  for (int p = 0; p < w * h; ++p)
    if (r[4 + p / 8] & (1 << (p % 8)))
      if (y + p / w >= 0 && y + p / w < 200) s.insert({x + p % w, y + p / w});
  return s;
}

TEST_F(TextTest, TheBanksImagesLandAtTheirPlaces) {
  struct {
    unsigned image;
    int x, y, left, top;
  } const cases[] = {
      {kImageEmblem, -1, -1, 86, 61},    {kImageAlien, -1, 10, 117, 10},
      {kImageTitle, 40, -1, 40, 48},     {kImageFoetus, -1, -1, 76, -2},
      {kImageSkeleton, -1, -1, 102, -3}, {kImageFace, -1, -1, 28, 4},
  };
  for (const auto& c : cases) {
    std::memset(Mem(), 0, 64000);
    DrawImage(buffer_, ImageBank, uint16_t(c.image), int16_t(c.x), int16_t(c.y), 9);
    const PixelSet expect = ImagePixels(ImageBank, c.image, c.left, c.top);
    EXPECT_FALSE(expect.empty());
    EXPECT_EQ(Changed(), expect) << "image " << c.image;
    EXPECT_TRUE(TailUntouched()) << "image " << c.image;
  }
}

// DrawImage as the original walks it: one bit, one column count and one
// 16-bit position step per pixel.
void BitByBitImage(uint8_t* b, const uint8_t* record, int16_t x, int16_t y, uint8_t colour) {
  const uint16_t w = uint16_t(record[0] | (record[1] << 8));
  const uint16_t h = uint16_t(record[2] | (record[3] << 8));
  if (x < 0) x = int16_t(160 - w / 2);
  if (y < 0) y = int16_t(100 - h / 2);
  uint16_t pos = uint16_t(x + 320 * y);
  const uint16_t count = uint16_t(w * h);
  uint16_t column = 0;
  for (uint32_t p = 0; p < count; ++p) {
    if ((record[4 + p / 8] >> (p % 8) & 1) && pos < 64000) b[pos] = colour;
    if (++column == w) {
      pos = uint16_t(pos + 320 - w);
      column = 0;
    }
    pos = uint16_t(pos + 1);
  }
}

TEST_F(TextTest, DrawImageSetsThePixelsOfTheBitByBitWalk) {
  std::mt19937 rng(2024);
  std::vector<uint8_t> expect(65536);
  for (int round = 0; round < 400; ++round) {
    // Sizes from one pixel to wider than a row and to more than 65535
    // pixels (a 16-bit count that wraps), dense, sparse and empty bits,
    // places that overhang the rows above and below and wrap the offset.
    const int w = round < 8 ? 1 + round : 1 + int(rng() % (round % 5 == 0 ? 700 : 330));
    const int h = 1 + int(rng() % (round % 7 == 0 ? 400 : 210));
    const uint32_t count = uint16_t(w * h);
    const int density = round % 4;
    // The record ends the vector: a read past its bits is out of bounds.
    std::vector<uint8_t> record(4 + (count + 7) / 8);
    record[0] = uint8_t(w), record[1] = uint8_t(w >> 8), record[2] = uint8_t(h);
    record[3] = uint8_t(h >> 8);
    for (size_t i = 4; i < record.size(); ++i) {
      const uint32_t v = uint32_t(rng());
      record[i] = density == 0 ? uint8_t(v) : density == 1 ? uint8_t(v & (v >> 8) & (v >> 16)) : 0;
      if (density == 3 && v % 13 == 0) record[i] = 0xFF;
    }
    const int16_t x = int16_t(round % 9 == 0 ? -1 : int(rng() % 700) - 10 * (round % 3 == 0));
    const int16_t y = int16_t(round % 11 == 0 ? -1 : int(rng() % 420) - 210 * (round % 2));
    for (int i = 0; i < 64000; ++i) Mem()[i] = uint8_t(rng() % 5);
    std::memcpy(expect.data(), Mem(), 65536);
    BitByBitImage(expect.data(), record.data(), x, y, 200);
    DrawImage(buffer_, record.data(), 0, x, y, 200);
    ASSERT_EQ(std::memcmp(Mem(), expect.data(), 65536), 0)
        << w << "x" << h << " at " << x << "," << y;
  }
}

TEST_F(TextTest, DrawSpriteOffsetsColoursAndKeepsZeroBytes) {
  const uint8_t block[] = {1, 0, 1, 0, 0, 1, 2, 0};  // 4 x 2
  Set(11, 40, 99);
  DrawSprite(buffer_, 10, 40, 4, 2, block, 126);
  EXPECT_EQ(Changed(), (PixelSet{{10, 40}, {11, 40}, {12, 40}, {11, 41}, {12, 41}}));
  EXPECT_EQ(At(10, 40), 127);
  EXPECT_EQ(At(11, 40), 99);
  EXPECT_EQ(At(12, 41), 128);
  // The offset wraps modulo 256.
  DrawSprite(buffer_, 10, 40, 4, 2, block, 255);
  EXPECT_EQ(At(10, 40), 0);
  EXPECT_EQ(At(12, 41), 1);

  std::memset(Mem(), 0, 64000);
  DrawSprite(buffer_, 10, 200, 4, 2, block, 5);
  DrawSprite(buffer_, 10, 1000, 4, 2, block, 5);
  EXPECT_EQ(Changed(), PixelSet{});
}

}  // namespace
