// The three blitters: counted strings in the video BIOS's 8x8 font (read
// through the far pointer BiosFont, as the program sees the ROM), 1-bit
// images of an image bank and byte-per-pixel sprites with transparency. None
// clips; a pixel whose 16-bit offset lands at 64000..65535 (the overhanging
// rows of the tall images) is dropped. Text and images set eight pixels at
// a time from a byte of their bits, and a run of an image's bits with none
// set costs only its test. Owns BiosFont. Depends on the run-time (memory,
// CpuCharge).
#include "gfx/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "gfx/frame_buffers.h"
#include "machine/program_data.h"
#include "machine/runtime.h"

FarPtr BiosFont{};

PROGRAM_DATA(BiosFont);

namespace {

inline uint16_t RowOffset(int16_t y) {
  return uint16_t(uint16_t(uint16_t(y) << 8) + uint16_t(uint16_t(y) << 6));
}

inline void Plot(uint8_t* base, uint16_t offset, uint8_t colour) {
  if (offset < kFrameBytes) base[offset] = colour;
}

static_assert(std::endian::native == std::endian::little, "pixel j is byte j of a word");

// For each value of a byte of bits, the 8-byte word whose byte j (pixel j)
// is FFh where the bit for pixel j is set: bit j when the low bit comes
// first (the images), bit 7 - j when the high bit does (the font).
constexpr std::array<uint64_t, 256> MakeSetBytes(bool high_bit_first) {
  std::array<uint64_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned j = 0; j < 8; ++j)
      if (b & (high_bit_first ? 0x80u >> j : 1u << j)) t[b] |= uint64_t{0xFF} << (8 * j);
  return t;
}
constexpr std::array<uint64_t, 256> kSetBytesLowFirst = MakeSetBytes(false);
constexpr std::array<uint64_t, 256> kSetBytesHighFirst = MakeSetBytes(true);

// Merges colour into the eight pixels at p where `mask` (from a table
// above) has FFh bytes.
inline void MergeEight(uint8_t* p, uint64_t mask, uint8_t colour) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  word = (word & ~mask) | (0x0101010101010101ull * colour & mask);
  std::memcpy(p, &word, 8);
}

// Stores colour at the pixels at..at+7 that `set` (one of the tables above,
// indexed by the byte of bits) marks. Eight pixels that lie inside the
// buffer are merged as one word; otherwise each offset is taken in 16 bits
// and those at 64000..65535 are dropped.
inline void PlotEight(uint8_t* base, uint16_t at, uint8_t bits,
                      const std::array<uint64_t, 256>& set, uint8_t colour) {
  const uint64_t mask = set[bits];
  if (at <= kFrameBytes - 8) {
    MergeEight(base + at, mask, colour);
    return;
  }
  for (unsigned j = 0; j < 8; ++j)
    if (mask >> (8 * j) & 1) Plot(base, uint16_t(at + j), colour);
}

// 57 or more bits of an image's bit stream from bit p on (bit p first);
// bits past the stream's `size` bytes read as 0 and are never fetched.
inline uint64_t StreamBits(const uint8_t* bits, uint32_t size, uint32_t p) {
  const uint32_t at = p >> 3;
  uint64_t v = 0;
  if (at + 8 <= size)
    std::memcpy(&v, bits + at, 8);
  else
    for (unsigned k = 0; at + k < size; ++k) v |= uint64_t(bits[at + k]) << (8 * k);
  return v >> (p & 7);
}

// Up to 56 pixels of an image row from `at` on, one bit each in `run`.
inline void PlotRun(uint8_t* base, uint16_t at, uint64_t run, uint8_t colour) {
  if (at <= kFrameBytes - 56) {
    // All inside the buffer: every byte of bits is merged, set bits or not,
    // which costs less than telling them apart.
    for (uint8_t* p = base + at; run != 0; p += 8, run >>= 8)
      MergeEight(p, kSetBytesLowFirst[run & 0xFF], colour);
    return;
  }
  for (uint16_t j = 0; run != 0; j = uint16_t(j + 8), run >>= 8)
    if (run & 0xFF) PlotEight(base, uint16_t(at + j), uint8_t(run), kSetBytesLowFirst, colour);
}

}  // namespace

void DrawText8(uint16_t buffer, int16_t x, int16_t y, uint8_t colour, const uint8_t* text) {
  const uint8_t n = text[0];
  if (n == 0) return;
  if (x < 0) x = int16_t(160 - 4 * n);
  uint8_t* base = MemPtr(buffer);
  uint16_t pos = uint16_t(uint16_t(x) + RowOffset(y));
  for (int i = 1; i <= n; ++i) {
    const uint16_t glyph = uint16_t(BiosFont.off + 8 * text[i]);
    if (pos <= kFrameBytes - 320 * 7 - 8 && glyph <= 0x10000 - 8) {
      // The whole cell inside the buffer: every glyph row merged, blank or not.
      const uint8_t* rows = MemPtr(BiosFont.seg, glyph);
      for (int k = 0; k < 8; ++k)
        MergeEight(base + pos + 320 * k, kSetBytesHighFirst[rows[k]], colour);
    } else {
      for (int k = 0; k < 8; ++k) {
        const uint8_t bits = PeekB(BiosFont.seg, uint16_t(glyph + k));
        if (bits != 0) PlotEight(base, uint16_t(pos + 320 * k), bits, kSetBytesHighFirst, colour);
      }
    }
    pos = uint16_t(pos + 8);
  }
  // About 4 cycles for each of the 64 bit tests of a character.
  CpuCharge(60 + 260 * uint32_t(n));
}

void DrawImage(uint16_t buffer, const uint8_t* bank, uint16_t image, int16_t x, int16_t y,
               uint8_t colour) {
  const uint8_t* record = bank + image;
  const uint16_t w = uint16_t(record[0] | (record[1] << 8));
  const uint16_t h = uint16_t(record[2] | (record[3] << 8));
  const uint8_t* bits = record + 4;
  if (x < 0) x = int16_t(160 - w / 2);
  if (y < 0) y = int16_t(100 - h / 2);
  uint8_t* base = MemPtr(buffer);
  uint16_t pos = uint16_t(uint16_t(x) + RowOffset(y));
  const uint16_t count = uint16_t(w * h);
  const uint32_t size = (uint32_t{count} + 7) / 8;
  // The walk through the bit stream, a picture row at a time: only the
  // column count moves pos on to the next row, so pixel c of the row that
  // starts at bit p lands at pos + 320 * (p / w) + c, in 16 bits. A last row
  // may be short (the count is a 16-bit product).
  uint16_t row = pos;
  for (uint32_t p = 0; p < count; p += w, row = uint16_t(row + 320)) {
    const uint32_t n = std::min<uint32_t>(w, count - p);
    for (uint32_t c = 0; c < n; c += 56) {
      const uint32_t k = std::min<uint32_t>(56, n - c);
      const uint64_t run = StreamBits(bits, size, p + c) & ((uint64_t{1} << k) - 1);
      if (run != 0) PlotRun(base, uint16_t(row + c), run, colour);
    }
  }
  // The original's walk on the reference 486: a shift and a test per pixel,
  // a store per set bit.
  CpuCharge(80 + 4 * uint32_t(count));
}

void DrawSprite(uint16_t buffer, int16_t x, int16_t y, uint8_t width, uint8_t height,
                const uint8_t* source, uint8_t colour_offset) {
  if (y > 199) return;
  uint8_t* base = MemPtr(buffer);
  uint16_t pos = uint16_t(uint16_t(x) + RowOffset(y));
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const uint8_t v = *source++;
      if (v != 0) Plot(base, pos, uint8_t(v + colour_offset));
      pos = uint16_t(pos + 1);
    }
    pos = uint16_t(pos + 320 - width);
  }
  CpuCharge(60 + 5 * uint32_t(width) * height);
}
