// Blur: rows 0 and 199 cleared, then every pixel of rows 1 to 198 replaced by
// the floor of the mean of its four neighbours, in place and backwards, two
// pixels a step. The mix of old and new neighbours that this order gives is
// reproduced exactly:
//
//   even pixel p:     old p-320, new p+320, old p-1, old p+1
//   odd pixel p+1:    old p-319, new p+321, old p,   new p+2
//
// So the row below is already new and the row above still old, and inside a
// row only the odd pixels depend on a new value, the even pixel to their
// right. That allows many pairs at once: a block of pairs, taken from the
// right end of a row to its left, first computes its even pixels from old
// values only, then its odd pixels from those and from the one new even
// pixel just right of the block (computed by the block before, or the first
// pixel of the row below). Each block is read whole before it is written and
// the blocks to its left read only bytes still old, so the result is the
// word-by-word pass's, byte for byte. Reads stay within offsets 0..63999.
// Depends on the machine's memory and clock.
#include "gfx/blur.h"

#include <bit>
#include <cstring>

#include "gfx/video.h"
#include "machine/clock.h"
#include "machine/memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(std::endian::native == std::endian::little, "the word forms assume little endian");

namespace {

constexpr unsigned kRow = 320;
constexpr unsigned kFirst = kRow;              // row 1
constexpr unsigned kEnd = kFrameBytes - kRow;  // row 199

void ClearEdges(uint8_t* b) {
  std::memset(b, 0, kRow);
  std::memset(b + kEnd, 0, kRow);
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The blocks of a row run from its right end to its left. `prev` carries the
// even results of the block just done; its lane 0 is the new pixel right of
// this block (for a row's last block, the new first pixel of the row below:
// the leftmost block of that row was the one done just before). Keeping it
// in a register rather than reading it back from memory spares every block a
// load across the store just made, which would stall.

// Eight pixels (four pairs) at p: lanes are 16 bits, one pixel sum each.
inline uint64_t Block64(uint8_t* p, uint64_t prev) {
  constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
  const uint64_t a = Load64(p - kRow), b = Load64(p + kRow);
  const uint64_t cur = Load64(p), l = Load64(p - 1);
  const uint64_t r = cur >> 8;  // bytes p+1..p+7: the old right neighbours of the even pixels
  const uint64_t even = (((a & kLow) + (b & kLow) + (l & kLow) + (r & kLow)) >> 2) & kLow;
  // Right neighbours of the odd pixels: the new even pixels p+2, p+4, p+6, p+8.
  const uint64_t right = (even >> 16) | (prev << 48);
  const uint64_t odd =
      ((((a >> 8) & kLow) + ((b >> 8) & kLow) + ((l >> 8) & kLow) + right) >> 2) & kLow;
  const uint64_t out = even | (odd << 8);
  std::memcpy(p, &out, 8);
  return even;
}

void RowsWords(uint8_t* base) {
  uint64_t prev = 0;  // the cleared first pixel of row 199
  for (unsigned row = kEnd - kRow; row >= kFirst; row -= kRow)
    for (unsigned p = row + kRow - 8;; p -= 8) {
      prev = Block64(base + p, prev);
      if (p == row) break;
    }
}

#if defined(__SSE2__)
// Sixteen pixels (eight pairs) at p, the same steps on 128-bit registers.
inline __m128i Block128(uint8_t* p, __m128i prev) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - kRow));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kRow));
  const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
  const __m128i r = _mm_srli_si128(cur, 1);
  __m128i sum = _mm_add_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
  sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_and_si128(l, low), _mm_and_si128(r, low)));
  const __m128i even = _mm_srli_epi16(sum, 2);  // at most 255: the high bytes are 0
  const __m128i right = _mm_or_si128(_mm_srli_si128(even, 2), _mm_slli_si128(prev, 14));
  sum = _mm_add_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
  sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_srli_epi16(l, 8), right));
  const __m128i odd = _mm_srli_epi16(sum, 2);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(even, _mm_slli_epi16(odd, 8)));
  return even;
}

void Rows128(uint8_t* base) {
  __m128i prev = _mm_setzero_si128();  // the cleared first pixel of row 199
  for (unsigned row = kEnd - kRow; row >= kFirst; row -= kRow)
    for (unsigned p = row + kRow - 16;; p -= 16) {
      prev = Block128(base + p, prev);
      if (p == row) break;
    }
}
#endif

}  // namespace

void Blur(uint16_t buffer) {
  uint8_t* base = machine::MemPtr(buffer);
  ClearEdges(base);
#if defined(__SSE2__)
  Rows128(base);
#else
  RowsWords(base);
#endif
  machine::CpuCharge(kBlurCycles);
}

void BlurWords(uint16_t buffer) {
  uint8_t* base = machine::MemPtr(buffer);
  ClearEdges(base);
  RowsWords(base);
  machine::CpuCharge(kBlurCycles);
}
