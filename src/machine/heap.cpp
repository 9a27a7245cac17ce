// First-fit paragraph heap with coalescing free list.
#include "machine/heap.h"

#include <map>

namespace machine {

namespace {

// Keeps the heap as two maps keyed by start segment, one of free blocks and one of used ones.
// HeapAlloc moves space from the first to the second, and HeapFree moves it back, merging
// neighbours. Both start empty, so allocation fails until HeapReset supplies a free block.
std::map<uint16_t, uint32_t> gFree;  // segment -> paragraphs
std::map<uint16_t, uint32_t> gUsed;  // segment -> paragraphs

uint32_t Paragraphs(uint32_t size) {
  return (size + 15) / 16;
}

}  // namespace

FarPtr HeapAlloc(uint32_t size) {
  if (size == 0 || size > kHeapMaxBlock) return FarPtr{};
  uint32_t n = Paragraphs(size);
  for (auto it = gFree.begin(); it != gFree.end(); ++it) {
    if (it->second < n) continue;
    uint16_t seg = it->first;
    uint32_t left = it->second - n;
    gFree.erase(it);
    if (left) gFree[uint16_t(seg + n)] = left;
    gUsed[seg] = n;
    return FarPtr{0, seg};
  }
  return FarPtr{};
}

bool HeapFree(FarPtr p, uint32_t size) {
  auto it = gUsed.find(p.seg);
  // The size need only round to the same paragraph count: 17 and 32 both give 2. A repeated free
  // fails because the segment has left gUsed.
  if (p.off != 0 || it == gUsed.end() || it->second != Paragraphs(size)) return false;
  uint16_t seg = p.seg;
  uint32_t n = it->second;
  gUsed.erase(it);
  auto next = gFree.find(uint16_t(seg + n));
  if (next != gFree.end()) {
    n += next->second;
    gFree.erase(next);
  }
  auto prev = gFree.lower_bound(seg);
  // The entry before lower_bound is the nearest free block below; n already includes any block
  // joined above.
  if (prev != gFree.begin()) {
    --prev;
    if (prev->first + prev->second == seg) {
      prev->second += n;
      return true;
    }
  }
  gFree[seg] = n;
  return true;
}

uint32_t HeapFreeBytes() {
  uint32_t total = 0;
  for (auto& [seg, n] : gFree) total += n * 16;
  return total;
}

uint32_t HeapLargestFree() {
  uint32_t best = 0;
  for (auto& [seg, n] : gFree)
    if (n * 16 > best) best = n * 16;
  return best;
}

uint32_t HeapAllocatedBlocks() {
  return uint32_t(gUsed.size());
}

void HeapReset(uint16_t end_seg) {
  gFree.clear();
  gUsed.clear();
  if (end_seg > kHeapOrgSeg) gFree[kHeapOrgSeg] = end_seg - kHeapOrgSeg;
}

}  // namespace machine
