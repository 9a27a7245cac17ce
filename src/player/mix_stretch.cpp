// The stretch of frames with no end test, frame by frame and in vectors.
//
// The vector forms take eight frames a group. A group's bytes lie within 16
// of the byte that its first frame reads, as long as the step is at most
// 512 (two bytes a frame): frame k of the group reads (f + k x step) div 256
// bytes further on, where f is the first frame's fraction, and for k = 7
// that is at most (255 + 3584) div 256 = 14. So one 16-byte load and one
// byte shuffle pick the group's eight bytes; a group is taken only when
// those 16 bytes lie before the end. The bytes become 16-bit lanes, each is
// multiplied by the multiplier (the low 16 bits of the product are all that
// a 16-bit sum keeps), widened to the 32 bits of a frame, shifted to the
// side's half and added to the frames' sums. The frames left over, and
// every frame of a longer step, go frame by frame.
//
// Forms: SSSE3 (a group a vector) and AVX2 (two groups a vector), on
// x86-64, chosen at run time when the CPU has them. Depends on nothing.
#include "player/mix_stretch.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define HAZELOOP_STRETCH_X86 1
#endif

void MixStretchPlain(const MixStretch& s) {
  int16_t* sum = &s.frame[0][s.side];
  uint32_t at = s.at;
  for (int i = 0; i < s.count; ++i) {
    sum[2 * i] = int16_t(uint16_t(sum[2 * i] + s.data[at >> 8] * s.multiplier));
    at += s.step;
  }
}

namespace {

#if HAZELOOP_STRETCH_X86

constexpr uint32_t kGroup = 8;           // frames
constexpr uint32_t kGroupStepMax = 512;  // 8.8 fixed point

// The frames from `done` on, frame by frame.
void FinishPlain(const MixStretch& s, int done, uint32_t at) {
  MixStretch rest = s;
  rest.frame += done;
  rest.at = at;
  rest.count = s.count - done;
  MixStretchPlain(rest);
}

__attribute__((target("ssse3"))) void MixStretchSsse3(const MixStretch& s) {
  // Kept in registers: the sums' stores could otherwise change them.
  const int8_t* const data = s.data;
  int16_t(*const frame)[2] = s.frame;
  const uint32_t end = s.end, step = s.step;
  int done = 0;
  uint32_t at = s.at;
  if (step <= kGroupStepMax) {
    const auto step16 = int16_t(step);
    // k x step for frame k of a group.
    const __m128i ramp =
        _mm_mullo_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(step16));
    const __m128i multiplier = _mm_set1_epi16(int16_t(s.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(16 * s.side);
    const __m128i zero = _mm_setzero_si128();
    for (; done + int(kGroup) <= s.count; done += int(kGroup)) {
      const uint32_t first = at >> 8;
      if (first + 16 > end) break;
      const __m128i fraction = _mm_set1_epi16(int16_t(at & 0xFF));
      __m128i index = _mm_srli_epi16(_mm_add_epi16(ramp, fraction), 8);
      index = _mm_packus_epi16(index, index);
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + first));
      const __m128i picked = _mm_shuffle_epi8(bytes, index);
      const __m128i samples = _mm_srai_epi16(_mm_unpacklo_epi8(picked, picked), 8);
      const __m128i products = _mm_mullo_epi16(samples, multiplier);
      auto* sums = reinterpret_cast<__m128i*>(frame + done);
      const __m128i low = _mm_sll_epi32(_mm_unpacklo_epi16(products, zero), shift);
      const __m128i high = _mm_sll_epi32(_mm_unpackhi_epi16(products, zero), shift);
      _mm_storeu_si128(sums, _mm_add_epi16(_mm_loadu_si128(sums), low));
      _mm_storeu_si128(sums + 1, _mm_add_epi16(_mm_loadu_si128(sums + 1), high));
      at += kGroup * step;
    }
  }
  FinishPlain(s, done, at);
}

__attribute__((target("avx2"))) void MixStretchAvx2(const MixStretch& s) {
  const int8_t* const data = s.data;
  int16_t(*const frame)[2] = s.frame;
  const uint32_t end = s.end, step = s.step;
  int done = 0;
  uint32_t at = s.at;
  if (step <= kGroupStepMax) {
    const auto step16 = int16_t(step);
    const __m256i ramp =
        _mm256_mullo_epi16(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7),
                           _mm256_set1_epi16(step16));
    const __m256i multiplier = _mm256_set1_epi16(int16_t(s.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(16 * s.side);
    for (; done + int(2 * kGroup) <= s.count; done += int(2 * kGroup)) {
      const uint32_t at_second = at + kGroup * step;
      const uint32_t first = at >> 8, second = at_second >> 8;
      if (second + 16 > end) break;
      // Each 128-bit half works on one group: its fraction, its 16 bytes.
      const __m256i fraction =
          _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi16(int16_t(at & 0xFF))),
                                  _mm_set1_epi16(int16_t(at_second & 0xFF)), 1);
      __m256i index = _mm256_srli_epi16(_mm256_add_epi16(ramp, fraction), 8);
      index = _mm256_packus_epi16(index, index);
      const __m256i bytes = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + first))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + second)), 1);
      const __m256i picked = _mm256_shuffle_epi8(bytes, index);
      const __m256i samples = _mm256_srai_epi16(_mm256_unpacklo_epi8(picked, picked), 8);
      const __m256i products = _mm256_mullo_epi16(samples, multiplier);
      auto* sums = reinterpret_cast<__m256i*>(frame + done);
      const __m256i low =
          _mm256_sll_epi32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(products)), shift);
      const __m256i high =
          _mm256_sll_epi32(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(products, 1)), shift);
      _mm256_storeu_si256(sums, _mm256_add_epi16(_mm256_loadu_si256(sums), low));
      _mm256_storeu_si256(sums + 1, _mm256_add_epi16(_mm256_loadu_si256(sums + 1), high));
      at += 2 * kGroup * step;
    }
  }
  FinishPlain(s, done, at);
}

#endif

}  // namespace

std::vector<MixStretchForm> MixStretches() {
  std::vector<MixStretchForm> forms = {{"plain", MixStretchPlain}};
#if HAZELOOP_STRETCH_X86
  if (__builtin_cpu_supports("ssse3")) forms.push_back({"ssse3", MixStretchSsse3});
  if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", MixStretchAvx2});
#endif
  return forms;
}
