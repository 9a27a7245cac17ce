// The blur: its single-pixel and flat-field results, its cleared rows, and
// both fast forms against a plain word-by-word pass on random pictures.
#include "gfx/blur.h"

#include <random>
#include <vector>

#include "gfx_test.h"

namespace {

// The pass as the 16-bit code makes it: for each pair from 63678 down to
// 320, read the four words above, below, left and right, then store the two
// means as one word.
void ReferenceBlur(uint8_t* b) {
  std::memset(b, 0, 320);
  std::memset(b + 63680, 0, 320);
  for (int p = 63678; p >= 320; p -= 2) {
    const uint8_t a0 = b[p - 320], a1 = b[p - 319];
    const uint8_t b0 = b[p + 320], b1 = b[p + 321];
    const uint8_t l0 = b[p - 1], l1 = b[p];
    const uint8_t r0 = b[p + 1], r1 = b[p + 2];
    b[p] = uint8_t((a0 + b0 + l0 + r0) >> 2);
    b[p + 1] = uint8_t((a1 + b1 + l1 + r1) >> 2);
  }
}

class BlurTest : public GfxTest {};

TEST_F(BlurTest, BothFormsMatchTheWordPassOnRandomPictures) {
  std::mt19937 rng(12345);
  std::vector<uint8_t> expect(64000);
  for (int round = 0; round < 6; ++round) {
    // Full range noise, then sparse bright points, then saturated pictures.
    for (int i = 0; i < 64000; ++i) {
      const uint32_t v = uint32_t(rng());
      Mem()[i] = round < 2   ? uint8_t(v)
                 : round < 4 ? (v % 97 == 0 ? uint8_t(v >> 8) : 0)
                             : uint8_t(255 - (v & 3));
    }
    std::memcpy(expect.data(), Mem(), 64000);
    ReferenceBlur(expect.data());
    std::vector<uint8_t> input(Mem(), Mem() + 64000);

    Blur(buffer_);
    ASSERT_EQ(std::memcmp(Mem(), expect.data(), 64000), 0) << "Blur, round " << round;
    std::memcpy(Mem(), input.data(), 64000);
    BlurWords(buffer_);
    ASSERT_EQ(std::memcmp(Mem(), expect.data(), 64000), 0) << "BlurWords, round " << round;
    ASSERT_TRUE(TailUntouched());
  }
}

struct Spread {
  Pixel source;
  std::vector<std::pair<Pixel, int>> values;  // every non-zero pixel after one call
};

TEST_F(BlurTest, ASinglePixelSpreadsUpwardsAndLeft) {
  const Spread cases[] = {
      {{160, 100},
       {{{160, 101}, 50},
        {{161, 100}, 50},
        {{160, 100}, 12},
        {{159, 101}, 12},
        {{161, 99}, 12},
        {{159, 100}, 6},
        {{160, 99}, 3},
        {{161, 98}, 3},
        {{159, 99}, 2}}},
      {{161, 100},
       {{{160, 100}, 50},
        {{162, 100}, 50},
        {{161, 101}, 50},
        {{161, 100}, 25},
        {{160, 99}, 12},
        {{162, 99}, 12},
        {{159, 100}, 12},
        {{161, 99}, 9},
        {{159, 99}, 6},
        {{160, 98}, 3},
        {{161, 98}, 3},
        {{162, 98}, 3},
        {{159, 98}, 2}}},
  };
  for (const Spread& c : cases) {
    std::memset(Mem(), 0, 64000);
    Set(c.source.first, c.source.second, 200);
    Blur(buffer_);
    PixelSet nonzero;
    for (const auto& [p, v] : c.values) {
      EXPECT_EQ(At(p.first, p.second), v) << p.first << "," << p.second;
      nonzero.insert(p);
    }
    EXPECT_EQ(Changed(), nonzero);
  }
}

TEST_F(BlurTest, AFlatFieldOf100) {
  std::memset(Mem(), 100, 64000);
  Blur(buffer_);
  for (int x = 0; x < 320; ++x) {
    ASSERT_EQ(At(x, 0), 0);
    ASSERT_EQ(At(x, 199), 0);
    ASSERT_EQ(At(x, 100), 99) << x;
  }
  for (int x = 0; x < 319; ++x) {
    ASSERT_EQ(At(x, 198), x % 2 ? 68 : 75) << x;
    ASSERT_EQ(At(x, 197), x % 2 ? 90 : 93) << x;
  }
  EXPECT_EQ(At(319, 198), 50);  // its right neighbour is the cleared (0, 199)
  EXPECT_EQ(At(319, 197), 81);
  EXPECT_EQ(At(0, 1), 49);
  EXPECT_EQ(At(1, 1), 68);
  EXPECT_EQ(At(2, 1), 74);
  EXPECT_EQ(At(3, 1), 68);
}

TEST_F(BlurTest, RowEndsTakeTheirNeighboursFromTheAdjacentRows) {
  // (319, 50) is the old left neighbour of (0, 51).
  Set(319, 50, 200);
  // (1, 60) makes the new (0, 60) 50, and that new value is the right
  // neighbour of (319, 59).
  Set(1, 60, 200);
  Blur(buffer_);
  EXPECT_EQ(At(0, 51), 50);
  EXPECT_EQ(At(0, 60), 50);
  EXPECT_EQ(At(319, 59), 12);
}

TEST_F(BlurTest, BlackStaysBlackAndEdgeRowsAreCleared) {
  Blur(buffer_);
  EXPECT_EQ(Changed(), PixelSet{});
  for (int x = 0; x < 320; ++x) Set(x, 0, 255), Set(x, 199, 255);
  Blur(buffer_);
  for (int x = 0; x < 320; ++x) {
    EXPECT_EQ(At(x, 0), 0);
    EXPECT_EQ(At(x, 199), 0);
  }
}

}  // namespace
