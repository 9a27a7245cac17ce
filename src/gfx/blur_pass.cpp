// The blur's pass over rows 1 to 198 of a 64000-byte frame: every pixel
// replaced by the floor of the mean of its four neighbours, in place and
// backwards, two pixels a step, from the pair at 63678 down to the pair at
// 320. The buffer is one run of bytes: the first pixel of a row takes the
// last pixel of the row above as its left neighbour, the last pixel the
// first of the row below as its right one. Both pixels of a pair are
// computed before the pair is stored, so each mean mixes old and new
// neighbours in a fixed way:
//
//   even pixel p:     old p-320, new p+320, old p-1, old p+1
//   odd pixel p+1:    old p-319, new p+321, old p,   new p+2
//
// BlurPairs is that pass as it reads. The faster forms each take a block of
// pairs at a time from the end of the run (offset 63680) towards its start
// (320): a block first computes its even pixels, which read old values only
// (and the row below, already new), then its odd pixels from those and from
// the one new even pixel just right of the block, which the block before
// computed and hands on in a register (for the first block, the first pixel
// of row 199, which the pass leaves). A block is read whole before it is
// stored and the blocks to its left read only bytes that are still old, so
// every form makes BlurPairs' bytes. The run is 63360 bytes, a whole number
// of blocks of 8, 16, 32 and 64. Reads stay within offsets 0..63999.
//
// Forms: 64-bit words (any host); SSE2 (x86-64, always there); AVX2 and
// AVX-512 (x86-64, chosen at run time when the CPU has them); WebAssembly
// SIMD (the web build). Depends on nothing of the show's.
#include "gfx/blur_pass.h"

#include <bit>
#include <cstring>

#include "gfx/frame_buffers.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define HAZELOOP_BLUR_X86 1
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

static_assert(std::endian::native == std::endian::little, "the word forms assume little endian");

namespace {

constexpr unsigned kRow = 320;
constexpr unsigned kFirst = kRow;        // the first pair of row 1
constexpr unsigned kEnd = 64000 - kRow;  // row 199: the end of the run

// Eight pixels (four pairs) at p in 64-bit words: lanes are 16 bits, one
// pixel sum each.
void BlurWords(uint8_t* frame) {
  constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
  uint64_t prev = frame[kEnd];
  for (unsigned p = kEnd - 8;; p -= 8) {
    uint8_t* q = frame + p;
    uint64_t a, b, cur, l;
    std::memcpy(&a, q - kRow, 8);
    std::memcpy(&b, q + kRow, 8);
    std::memcpy(&cur, q, 8);
    std::memcpy(&l, q - 1, 8);
    const uint64_t r = cur >> 8;  // bytes p+1..p+7: the old right neighbours of the even pixels
    const uint64_t even = (((a & kLow) + (b & kLow) + (l & kLow) + (r & kLow)) >> 2) & kLow;
    // Right neighbours of the odd pixels: the new even pixels p+2, p+4, p+6, p+8.
    const uint64_t right = (even >> 16) | (prev << 48);
    const uint64_t odd =
        ((((a >> 8) & kLow) + ((b >> 8) & kLow) + ((l >> 8) & kLow) + right) >> 2) & kLow;
    const uint64_t out = even | (odd << 8);
    std::memcpy(q, &out, 8);
    prev = even;
    if (p == kFirst) break;
  }
}

#if HAZELOOP_BLUR_X86

// Sixteen pixels (eight pairs) a block.
void BlurSse2(uint8_t* frame) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  __m128i prev = _mm_cvtsi32_si128(frame[kEnd]);
  for (unsigned p = kEnd - 16;; p -= 16) {
    uint8_t* q = frame + p;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q - kRow));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + kRow));
    const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q - 1));
    __m128i sum = _mm_add_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
    sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_and_si128(l, low), _mm_srli_epi16(cur, 8)));
    const __m128i even = _mm_srli_epi16(sum, 2);  // at most 255: the high bytes are 0
    const __m128i right = _mm_or_si128(_mm_srli_si128(even, 2), _mm_slli_si128(prev, 14));
    sum = _mm_add_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_and_si128(cur, low), right));
    const __m128i odd = _mm_srli_epi16(sum, 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_or_si128(even, _mm_slli_epi16(odd, 8)));
    prev = even;
    if (p == kFirst) break;
  }
}

// Thirty-two pixels a block.
__attribute__((target("avx2"))) void BlurAvx2(uint8_t* frame) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  __m256i prev = _mm256_zextsi128_si256(_mm_cvtsi32_si128(frame[kEnd]));
  for (unsigned p = kEnd - 32;; p -= 32) {
    uint8_t* q = frame + p;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - kRow));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + kRow));
    const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - 1));
    __m256i sum = _mm256_add_epi16(_mm256_and_si256(a, low), _mm256_and_si256(b, low));
    sum = _mm256_add_epi16(sum,
                           _mm256_add_epi16(_mm256_and_si256(l, low), _mm256_srli_epi16(cur, 8)));
    const __m256i even = _mm256_srli_epi16(sum, 2);
    // even shifted down one lane across the halves, prev's lane 0 coming in on top.
    const __m256i upper = _mm256_permute2x128_si256(even, prev, 0x21);
    const __m256i right = _mm256_alignr_epi8(upper, even, 2);
    sum = _mm256_add_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
    sum = _mm256_add_epi16(sum, _mm256_add_epi16(_mm256_and_si256(cur, low), right));
    const __m256i odd = _mm256_srli_epi16(sum, 2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q),
                        _mm256_or_si256(even, _mm256_slli_epi16(odd, 8)));
    prev = even;
    if (p == kFirst) break;
  }
}

// Sixty-four pixels a block, five blocks a row. Each old row is read twice
// (as the row above one row, then as the row itself) and each new row once
// (as the row below the next), so the rows are carried from one row to the
// next split into their even and odd bytes, in registers: a block reads only
// the row above and its left neighbours from memory. The first row (198)
// takes itself and row 199 from memory.
__attribute__((target("avx512f,avx512bw"))) void BlurAvx512(uint8_t* frame) {
  constexpr int kBlocks = kRow / 64;
  const __m512i low = _mm512_set1_epi16(0x00FF);
  // Lanes 1..31 of even, then lane 0 of prev.
  const __m512i next = _mm512_set_epi16(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
                                        17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  // The row's old pixels (cur) and the new row below, even and odd bytes.
  __m512i cur_even[kBlocks], cur_odd[kBlocks], below_even[kBlocks], below_odd[kBlocks];
  for (int k = 0; k < kBlocks; ++k) {
    const __m512i c = _mm512_loadu_si512(frame + kEnd - kRow + 64 * k);
    const __m512i b = _mm512_loadu_si512(frame + kEnd + 64 * k);
    cur_even[k] = _mm512_and_si512(c, low), cur_odd[k] = _mm512_srli_epi16(c, 8);
    below_even[k] = _mm512_and_si512(b, low), below_odd[k] = _mm512_srli_epi16(b, 8);
  }
  __m512i prev = below_even[0];
  for (unsigned row = kEnd - kRow;; row -= kRow) {
#pragma GCC unroll 5
    for (int k = kBlocks - 1; k >= 0; --k) {
      uint8_t* q = frame + row + 64 * k;
      const __m512i a = _mm512_loadu_si512(q - kRow);
      const __m512i l = _mm512_loadu_si512(q - 1);
      const __m512i a_even = _mm512_and_si512(a, low), a_odd = _mm512_srli_epi16(a, 8);
      __m512i sum = _mm512_add_epi16(a_even, below_even[k]);
      sum = _mm512_add_epi16(sum, _mm512_add_epi16(_mm512_and_si512(l, low), cur_odd[k]));
      const __m512i even = _mm512_srli_epi16(sum, 2);
      const __m512i right = _mm512_permutex2var_epi16(even, next, prev);
      sum = _mm512_add_epi16(a_odd, below_odd[k]);
      sum = _mm512_add_epi16(sum, _mm512_add_epi16(cur_even[k], right));
      const __m512i odd = _mm512_srli_epi16(sum, 2);
      _mm512_storeu_si512(q, _mm512_or_si512(even, _mm512_slli_epi16(odd, 8)));
      prev = even;
      // For the row above: this row is its row below, and its own old pixels were read as a.
      below_even[k] = even, below_odd[k] = odd;
      cur_even[k] = a_even, cur_odd[k] = a_odd;
    }
    if (row == kFirst) break;
  }
}

#endif

#if defined(__wasm_simd128__)

// Sixteen pixels a block, on WebAssembly's 128-bit vectors.
void BlurSimd128(uint8_t* frame) {
  const v128_t low = wasm_i16x8_splat(0x00FF);
  v128_t prev = wasm_i16x8_make(frame[kEnd], 0, 0, 0, 0, 0, 0, 0);
  for (unsigned p = kEnd - 16;; p -= 16) {
    uint8_t* q = frame + p;
    const v128_t a = wasm_v128_load(q - kRow);
    const v128_t b = wasm_v128_load(q + kRow);
    const v128_t cur = wasm_v128_load(q);
    const v128_t l = wasm_v128_load(q - 1);
    v128_t sum = wasm_i16x8_add(wasm_v128_and(a, low), wasm_v128_and(b, low));
    sum = wasm_i16x8_add(sum, wasm_i16x8_add(wasm_v128_and(l, low), wasm_u16x8_shr(cur, 8)));
    const v128_t even = wasm_u16x8_shr(sum, 2);
    // Lanes 1..7 of even, then lane 0 of prev.
    const v128_t right =
        wasm_i8x16_shuffle(even, prev, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17);
    sum = wasm_i16x8_add(wasm_u16x8_shr(a, 8), wasm_u16x8_shr(b, 8));
    sum = wasm_i16x8_add(sum, wasm_i16x8_add(wasm_v128_and(cur, low), right));
    const v128_t odd = wasm_u16x8_shr(sum, 2);
    wasm_v128_store(q, wasm_v128_or(even, wasm_i16x8_shl(odd, 8)));
    prev = even;
    if (p == kFirst) break;
  }
}

#endif

}  // namespace

void BlurPairs(uint8_t* frame) {
  for (unsigned p = kFrameBytes - 320 - 2; p >= 320; p -= 2) {
    const unsigned above = p - 320, below = p + 320, left = p - 1, right = p + 1;
    const uint8_t even = uint8_t((frame[above] + frame[below] + frame[left] + frame[right]) >> 2);
    const uint8_t odd =
        uint8_t((frame[above + 1] + frame[below + 1] + frame[left + 1] + frame[right + 1]) >> 2);
    frame[p] = even;
    frame[p + 1] = odd;
  }
}

std::vector<BlurPass> BlurPasses() {
  std::vector<BlurPass> passes = {{"pairs", BlurPairs}, {"words", BlurWords}};
#if HAZELOOP_BLUR_X86
  passes.push_back({"sse2", BlurSse2});
  if (__builtin_cpu_supports("avx2")) passes.push_back({"avx2", BlurAvx2});
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
    passes.push_back({"avx512", BlurAvx512});
#endif
#if defined(__wasm_simd128__)
  passes.push_back({"simd128", BlurSimd128});
#endif
  return passes;
}
