// Real-mode memory: the one array and its power-on state.
#include "machine/memory.h"

namespace machine {

alignas(16) uint8_t gMemory[kMemorySize + 16];

void MemoryReset() {
  std::memset(gMemory, 0, sizeof gMemory);
}

}  // namespace machine
