// The bank's pictures drawn with DrawImage at the places the scenes use:
// each lands with its top-left corner where the image walk puts it, bit for
// bit, and the overhanging rows of the two tall pictures are dropped without
// touching anything past the frame buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "gfx/image_bank.h"
#include "gfx/text.h"
#include "machine/memory.h"

namespace {

constexpr uint16_t kBuffer = 0x3000;  // a 64000-byte frame buffer and the 1536 bytes above it
constexpr uint8_t kColour = 0x5A;

struct Placement {
  const char* what;
  unsigned image;
  int16_t x, y;   // as the scene passes them (-1 centres)
  int left, top;  // where the top-left corner must land
};

constexpr Placement kPlacements[] = {
    {"emblem, centred", kImageEmblem, -1, -1, 86, 61},
    {"alien, centred across", kImageAlien, -1, 10, 117, 10},
    {"alien, left double", kImageAlien, 10, 10, 10, 10},
    {"alien, right double", kImageAlien, 225, 10, 225, 10},
    {"title, centred down", kImageTitle, 40, -1, 40, 48},
    {"foetus, centred down", kImageFoetus, 3, -1, 3, -2},
    {"skeleton, centred down", kImageSkeleton, 200, -1, 200, -3},
    {"face", kImageFace, 55, 7, 55, 7},
    {"logo, centred", kImageLogo, -1, -1, 26, 66},
    {"hooded, centred", kImageHooded, -1, -1, 110, 0},
};

TEST(DrawImage, EachPictureLandsWhereTheSceneExpectsIt) {
  for (const Placement& c : kPlacements) {
    SCOPED_TRACE(c.what);
    uint8_t* frame = machine::MemPtr(kBuffer);
    std::memset(frame, 0, 65536);
    DrawImage(kBuffer, ImageBank, uint16_t(c.image), c.x, c.y, kColour);

    const uint8_t* record = ImageBank + c.image;
    const int w = record[0] | (record[1] << 8);
    const int h = record[2] | (record[3] << 8);
    const auto bit = [&](int col, int row) {
      const int p = row * w + col;
      return ((record[4 + p / 8] >> (p % 8)) & 1) != 0;
    };
    int mismatches = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const int col = x - c.left;
        const int row = y - c.top;
        const bool inside = col >= 0 && col < w && row >= 0 && row < h;
        const uint8_t expected = inside && bit(col, row) ? kColour : 0;
        if (frame[x + 320 * y] != expected && ++mismatches <= 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
    for (int i = 64000; i < 65536; ++i) {
      if (frame[i] != 0) {
        ADD_FAILURE() << "byte " << i << " past the frame buffer written";
        break;
      }
    }
  }
}

}  // namespace
