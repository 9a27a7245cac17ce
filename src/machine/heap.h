// The run-time's heap in conventional memory. Blocks are whole paragraphs
// and start at offset 0 of their segment, so a block is named by its
// segment. A block holds at most 65520 bytes (the run-time's limit); the
// show asks for at most 64000.
#pragma once

#include <cstdint>

#include "machine/types.h"

namespace machine {

constexpr uint32_t kHeapMaxBlock = 65520;
constexpr uint16_t kHeapOrgSeg = 0x1000;  // above the program's code and data
constexpr uint16_t kHeapEndSeg = 0x9FC0;  // 639 KB: below the extended BIOS data area

// A block of `size` bytes, or a null pointer when none is free.
FarPtr HeapAlloc(uint32_t size);
// Returns a block with the size it was allocated with; false if p and size
// do not name an allocated block.
bool HeapFree(FarPtr p, uint32_t size);
uint32_t HeapFreeBytes();
uint32_t HeapLargestFree();
uint32_t HeapAllocatedBlocks();

void HeapReset(uint16_t end_seg = kHeapEndSeg);

}  // namespace machine
