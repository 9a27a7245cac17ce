// The three blitters: counted strings in the video BIOS's 8x8 font (read
// through the far pointer BiosFont, as the program sees the ROM), 1-bit
// images of an image bank and byte-per-pixel sprites with transparency. None
// clips; a pixel whose 16-bit offset lands at 64000..65535 (the overhanging
// rows of the tall images) is dropped. Depends on the machine's memory and
// the demo runtime's BiosFont.
#include "gfx/text.h"

#include "demo/demo_runtime.h"
#include "gfx/video.h"
#include "machine/clock.h"
#include "machine/memory.h"

namespace {

inline uint16_t RowOffset(int16_t y) {
  return uint16_t(uint16_t(uint16_t(y) << 8) + uint16_t(uint16_t(y) << 6));
}

inline void Plot(uint8_t* base, uint16_t offset, uint8_t colour) {
  if (offset < kFrameBytes) base[offset] = colour;
}

}  // namespace

void DrawText8(uint16_t buffer, int16_t x, int16_t y, uint8_t colour, const uint8_t* text) {
  const uint8_t n = text[0];
  if (n == 0) return;
  if (x < 0) x = int16_t(160 - 4 * n);
  uint8_t* base = machine::MemPtr(buffer);
  uint16_t pos = uint16_t(uint16_t(x) + RowOffset(y));
  for (int i = 1; i <= n; ++i) {
    const uint16_t glyph = uint16_t(BiosFont.off + 8 * text[i]);
    for (int k = 0; k < 8; ++k) {
      const uint8_t bits = machine::PeekB(BiosFont.seg, uint16_t(glyph + k));
      if (bits == 0) continue;
      const uint16_t row = uint16_t(pos + 320 * k);
      for (int j = 0; j < 8; ++j)
        if (bits & (0x80 >> j)) Plot(base, uint16_t(row + j), colour);
    }
    pos = uint16_t(pos + 8);
  }
  // About 4 cycles for each of the 64 bit tests of a character.
  machine::CpuCharge(60 + 260 * uint32_t(n));
}

void DrawImage(uint16_t buffer, const uint8_t* bank, uint16_t image, int16_t x, int16_t y,
               uint8_t colour) {
  const uint8_t* record = bank + image;
  const uint16_t w = uint16_t(record[0] | (record[1] << 8));
  const uint16_t h = uint16_t(record[2] | (record[3] << 8));
  const uint8_t* bits = record + 4;
  if (x < 0) x = int16_t(160 - w / 2);
  if (y < 0) y = int16_t(100 - h / 2);
  uint8_t* base = machine::MemPtr(buffer);
  uint16_t pos = uint16_t(uint16_t(x) + RowOffset(y));
  const uint16_t count = uint16_t(w * h);
  // One walk through the bit stream; only the column count moves pos on to
  // the next picture row.
  uint16_t column = 0;
  for (uint32_t p = 0; p < count; ++p) {
    if (bits[p >> 3] & (1u << (p & 7))) Plot(base, pos, colour);
    if (++column == w) {
      pos = uint16_t(pos + 320 - w);
      column = 0;
    }
    pos = uint16_t(pos + 1);
  }
  // A shift and a test per pixel, a store per set bit.
  machine::CpuCharge(80 + 4 * uint32_t(count));
}

void DrawSprite(uint16_t buffer, int16_t x, int16_t y, uint8_t width, uint8_t height,
                const uint8_t* source, uint8_t colour_offset) {
  if (y > 199) return;
  uint8_t* base = machine::MemPtr(buffer);
  uint16_t pos = uint16_t(uint16_t(x) + RowOffset(y));
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const uint8_t v = *source++;
      if (v != 0) Plot(base, pos, uint8_t(v + colour_offset));
      pos = uint16_t(pos + 1);
    }
    pos = uint16_t(pos + 320 - width);
  }
  machine::CpuCharge(60 + 5 * uint32_t(width) * height);
}
