// The byte layout of a MOD file, as both module readers see it: the header's
// offsets, the 30-byte sample header and the 4-byte packed cell. Only the
// reading of fields lives here; what a reader makes of them (which tags it
// knows, how it limits a loop) is its own. No dependencies.
#pragma once

#include <cstdint>

namespace modformat {

constexpr uint32_t kHeaderBytes = 1084;  // the 31-slot header, tag included
constexpr uint32_t kTagOffset = 1080;
constexpr uint32_t kSampleHeaderOffset = 20;  // slot 1's header
constexpr uint32_t kSampleHeaderBytes = 30;
constexpr uint32_t kOrderListOffset = 950;     // song length, restart byte, 128 orders
constexpr uint32_t kOldOrderListOffset = 470;  // the same in the 15-slot layout
constexpr uint32_t kOldPatternStart = 600;     // the 15-slot layout's patterns
constexpr uint32_t kPackedCellBytes = 4;
constexpr int kPatternRows = 64;

// A big-endian 16-bit word, as every number of the format is stored.
inline uint16_t Word(const uint8_t* p) {
  return uint16_t((p[0] << 8) | p[1]);
}

// A sample header's playback fields as stored (lengths in words).
struct SampleHeader {
  uint16_t length_words;
  uint8_t finetune;  // low nibble: 0 to 7, then -8 to -1
  uint8_t volume;    // 0 to 64 in a well-formed file
  uint16_t loop_start_words;
  uint16_t loop_length_words;
};

// h points at the 30 bytes of one slot (its 22-byte name first).
inline SampleHeader ReadSampleHeader(const uint8_t* h) {
  return SampleHeader{Word(h + 22), h[24], h[25], Word(h + 26), Word(h + 28)};
}

// A packed cell's fields: bits 7 to 5 of the first byte are ignored.
struct PackedCell {
  uint16_t period;    // 12 bits; 0 = no note
  uint8_t sample;     // 0 to 31; 0 = none
  uint8_t effect;     // effect number 0 to 15
  uint8_t parameter;  // effect parameter
};

inline PackedCell ReadPackedCell(const uint8_t* b) {
  return PackedCell{uint16_t((b[0] & 0x0F) * 256 + b[1]), uint8_t((b[0] & 0x10) + (b[2] >> 4)),
                    uint8_t(b[2] & 0x0F), b[3]};
}

}  // namespace modformat
