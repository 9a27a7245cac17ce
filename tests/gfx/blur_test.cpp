// The blur: its single-pixel and flat-field results, its cleared rows, and
// every form of its pass against the plain pair-by-pair one on random
// pictures. The cases of the filter's definition run on every form.
#include "gfx/blur.h"

#include <random>
#include <vector>

#include "gfx/blur_pass.h"
#include "gfx_test.h"

namespace {

class BlurTest : public GfxTest {
 protected:
  // Blur's steps with the given form of the pass.
  void BlurWith(const BlurPass& pass) {
    std::memset(Mem(), 0, 320);
    std::memset(Mem() + 63680, 0, 320);
    pass.run(Mem());
  }
};

TEST_F(BlurTest, EveryFormOfThePassMatchesThePlainOneOnRandomPictures) {
  const std::vector<BlurPass> passes = BlurPasses();
  ASSERT_EQ(passes.front().run, &BlurPairs);
  std::mt19937 rng(12345);
  // Frames of exactly 64000 bytes, so that a read or write outside one is
  // out of bounds (the sanitizer build reports it).
  std::vector<uint8_t> input(64000), expect(64000), got(64000);
  for (int round = 0; round < 8; ++round) {
    // Full range noise, sparse bright points, saturated pictures, and each
    // with its edge rows left as they are (the pass reads them, whatever
    // they hold).
    for (uint8_t& byte : input) {
      const uint32_t v = uint32_t(rng());
      byte = round % 3 == 0   ? uint8_t(v)
             : round % 3 == 1 ? (v % 97 == 0 ? uint8_t(v >> 8) : 0)
                              : uint8_t(255 - (v & 3));
    }
    if (round < 4) {
      std::memset(input.data(), 0, 320);
      std::memset(input.data() + 63680, 0, 320);
    }
    std::memcpy(expect.data(), input.data(), 64000);
    BlurPairs(expect.data());
    for (const BlurPass& pass : passes) {
      std::memcpy(got.data(), input.data(), 64000);
      pass.run(got.data());
      ASSERT_EQ(got, expect) << pass.name << ", round " << round;
    }
  }
  // And Blur itself, in a buffer of the machine with the bytes after it watched.
  std::memcpy(Mem(), input.data(), 64000);
  std::memset(input.data(), 0, 320);
  std::memset(input.data() + 63680, 0, 320);
  BlurPairs(input.data());
  Blur(buffer_);
  EXPECT_EQ(std::memcmp(Mem(), input.data(), 64000), 0);
  EXPECT_TRUE(TailUntouched());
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
  for (const BlurPass& pass : BlurPasses())
    for (const Spread& c : cases) {
      std::memset(Mem(), 0, 64000);
      Set(c.source.first, c.source.second, 200);
      BlurWith(pass);
      PixelSet nonzero;
      for (const auto& [p, v] : c.values) {
        EXPECT_EQ(At(p.first, p.second), v) << pass.name << " " << p.first << "," << p.second;
        nonzero.insert(p);
      }
      EXPECT_EQ(Changed(), nonzero) << pass.name;
    }
}

TEST_F(BlurTest, AFlatFieldOf100) {
  for (const BlurPass& pass : BlurPasses()) {
    SCOPED_TRACE(pass.name);
    std::memset(Mem(), 100, 64000);
    BlurWith(pass);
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
    EXPECT_TRUE(TailUntouched());
  }
}

TEST_F(BlurTest, RowEndsTakeTheirNeighboursFromTheAdjacentRows) {
  for (const BlurPass& pass : BlurPasses()) {
    SCOPED_TRACE(pass.name);
    std::memset(Mem(), 0, 64000);
    // (319, 50) is the old left neighbour of (0, 51).
    Set(319, 50, 200);
    // (1, 60) makes the new (0, 60) 50, and that new value is the right
    // neighbour of (319, 59).
    Set(1, 60, 200);
    BlurWith(pass);
    EXPECT_EQ(At(0, 51), 50);
    EXPECT_EQ(At(0, 60), 50);
    EXPECT_EQ(At(319, 59), 12);
  }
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
