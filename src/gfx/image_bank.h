// ImageBank: the show's nine 1-bit pictures, embedded as one read-only block.
//
// Each record is width (16-bit little-endian), height (16-bit little-endian),
// ceil(width * height / 8) bytes of bits (pixel p of the row-by-row walk is
// bit p mod 8 of byte p div 8, 1 = drawn), then the end byte FFh. Nine records
// follow each other and ten zero bytes close the block. An image is named by
// the offset of its record. The block is generated at build time from the
// drawings in data/images/ by tools/imagebank.
#pragma once

extern const unsigned char ImageBank[];

constexpr unsigned ImageBankSize = 25888;

constexpr unsigned kImageLogo = 0;            // 268 x 69, the group's lettering
constexpr unsigned kImageFoetus = 2317;       // 168 x 205, a curled foetus
constexpr unsigned kImageSkeleton = 6627;     // 116 x 206, rib cage, spine and arm
constexpr unsigned kImageEmblemSpare = 9619;  // 148 x 78, the emblem (same bits as kImageEmblem)
constexpr unsigned kImageEmblem = 11067;      // 148 x 78, the emblem
constexpr unsigned kImageTitle = 12515;       // 232 x 105, the title lettering
constexpr unsigned kImageHooded = 15565;      // 100 x 200, a hooded figure holding a child
constexpr unsigned kImageAlien = 18070;       // 86 x 136, an alien's head
constexpr unsigned kImageFace = 19537;        // 264 x 192, a woman's face with long hair
