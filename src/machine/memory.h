// Real-mode memory: 1 MB plus the 64 KB above it (A20 on), addressed as
// segment:offset. Conventional memory, the BIOS data area, VGA memory at
// A000h, the text screen at B800h and the ROMs all live in this one array.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/types.h"

namespace machine {

constexpr uint32_t kMemorySize = 0x10FFF0;  // FFFF:FFFF + 1
extern uint8_t gMemory[kMemorySize + 16];

constexpr uint32_t Linear(uint16_t seg, uint16_t off) {
  return (uint32_t{seg} << 4) + off;
}

// Pointer to seg:off. The caller computes offsets in 16 bits; a 64 KB window
// from any segment always lies inside the array.
inline uint8_t* MemPtr(uint16_t seg, uint16_t off = 0) {
  return &gMemory[Linear(seg, off)];
}
inline uint8_t* MemPtr(FarPtr p) {
  return &gMemory[p.linear()];
}

inline uint8_t PeekB(uint16_t seg, uint16_t off) {
  return gMemory[Linear(seg, off)];
}
inline void PokeB(uint16_t seg, uint16_t off, uint8_t v) {
  gMemory[Linear(seg, off)] = v;
}
inline uint16_t PeekW(uint16_t seg, uint16_t off) {
  return uint16_t(PeekB(seg, off) | (PeekB(seg, uint16_t(off + 1)) << 8));
}
inline void PokeW(uint16_t seg, uint16_t off, uint16_t v) {
  PokeB(seg, off, uint8_t(v));
  PokeB(seg, uint16_t(off + 1), uint8_t(v >> 8));
}
inline FarPtr PeekFar(uint16_t seg, uint16_t off) {
  return FarPtr{PeekW(seg, off), PeekW(seg, uint16_t(off + 2))};
}
inline void PokeFar(uint16_t seg, uint16_t off, FarPtr p) {
  PokeW(seg, off, p.off);
  PokeW(seg, uint16_t(off + 2), p.seg);
}

// Fixed places of the PC's memory map.
constexpr uint16_t kBiosDataSeg = 0x0040;
constexpr uint16_t kVgaSeg = 0xA000;
constexpr uint16_t kTextSeg = 0xB800;
constexpr uint16_t kVideoBiosSeg = 0xC000;
constexpr uint16_t kSystemBiosSeg = 0xF000;

void MemoryReset();

}  // namespace machine
