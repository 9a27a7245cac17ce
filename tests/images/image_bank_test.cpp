// The embedded ImageBank: its records, offsets and closing bytes, and the
// contents that the program relies on.
#include "gfx/image_bank.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

struct Record {
  const char* name;
  unsigned constant;  // the program's name for the offset
  unsigned offset;    // where the record must start
  unsigned width;
  unsigned height;
};

constexpr Record kRecords[] = {
    {"logo", kImageLogo, 0, 268, 69},
    {"foetus", kImageFoetus, 2317, 168, 205},
    {"skeleton", kImageSkeleton, 6627, 116, 206},
    {"emblem spare", kImageEmblemSpare, 9619, 148, 78},
    {"emblem", kImageEmblem, 11067, 148, 78},
    {"title", kImageTitle, 12515, 232, 105},
    {"hooded", kImageHooded, 15565, 100, 200},
    {"alien", kImageAlien, 18070, 86, 136},
    {"face", kImageFace, 19537, 264, 192},
};

unsigned Word(unsigned at) {
  return ImageBank[at] | (ImageBank[at + 1] << 8);
}

bool Bit(const Record& r, unsigned p) {
  return (ImageBank[r.offset + 4 + p / 8] >> (p % 8)) & 1;
}

TEST(ImageBank, RecordsFollowEachOtherAtTheirOffsetsAndTenZerosCloseTheBank) {
  static_assert(ImageBankSize == 25888);
  unsigned next = 0;
  for (const Record& r : kRecords) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.constant, r.offset);
    ASSERT_EQ(next, r.offset);
    EXPECT_EQ(Word(r.offset), r.width);
    EXPECT_EQ(Word(r.offset + 2), r.height);
    const unsigned end = r.offset + 4 + (r.width * r.height + 7) / 8;
    EXPECT_EQ(ImageBank[end], 0xFF);
    next = end + 1;
  }
  ASSERT_EQ(next + 10, ImageBankSize);
  for (unsigned i = next; i < ImageBankSize; ++i) EXPECT_EQ(ImageBank[i], 0) << "byte " << i;
}

TEST(ImageBank, BothEmblemsHoldTheSameBits) {
  const unsigned size = 4 + (148 * 78 + 7) / 8 + 1;
  for (unsigned i = 0; i < size; ++i) {
    ASSERT_EQ(ImageBank[kImageEmblemSpare + i], ImageBank[kImageEmblem + i]) << "byte " << i;
  }
}

// Every picture is drawn in ink on paper: some of each, paper in the corner
// (none of the pictures reaches its top-left pixel), and nothing set past the
// last pixel in the final bit byte.
TEST(ImageBank, EveryPictureIsInkOnPaper) {
  for (const Record& r : kRecords) {
    SCOPED_TRACE(r.name);
    const unsigned count = r.width * r.height;
    unsigned ink = 0;
    for (unsigned p = 0; p < count; ++p) ink += Bit(r, p) ? 1u : 0u;
    EXPECT_GT(ink, count / 10);
    EXPECT_LT(ink, count * 7 / 10);
    EXPECT_FALSE(Bit(r, 0));
    for (unsigned p = count; p % 8 != 0; ++p) EXPECT_FALSE(Bit(r, p)) << "padding bit " << p;
  }
}

// The party scene draws the face at (55, 7) and writes its three glyph lines
// over it in the face's own dark colour (x 5 to 169 on rows 50 to 54, 58 to
// 62 and 66 to 70): where they fall on the picture, it holds at most a light
// tone (one pixel in eight), so the blurred picture stays light under them.
TEST(ImageBank, TheFaceLeavesThePartyLinesALightGround) {
  const Record& face = kRecords[8];
  ASSERT_EQ(face.offset, kImageFace);
  unsigned ink = 0, count = 0;
  for (unsigned y = 50 - 7 - 1; y <= 70 - 7 + 1; ++y) {
    for (unsigned x = 0; x <= 169 - 55 + 1; ++x) {
      ink += Bit(face, y * face.width + x) ? 1u : 0u;
      ++count;
    }
  }
  EXPECT_LE(ink * 8, count);
}

}  // namespace
