// The two 8237A DMA controllers of the AT: channels 0-3 (bytes) at 00h-0Fh,
// channels 4-7 (16-bit words; 4 is the cascade) at C0h-DFh, and the page
// registers at 81h-8Fh. A device takes data as its DMA requests are served:
// DmaRead moves items from memory, counts them down, reloads an
// auto-initialised channel at terminal count and masks a single-cycle one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine {

// Called before the program reads or writes any register that concerns the
// channel (after = false), so that the device can first take what it would
// have taken up to now, and after a write (after = true), so that it can see
// the new state (a channel unmasked, a transfer programmed).
using DmaListener = void (*)(void* ctx, bool after);
void DmaSetListener(int channel, DmaListener fn, void* ctx);

// Whether a request on the channel would be served now: unmasked and
// programmed for a read transfer (memory to device).
bool DmaReady(int channel);

// Serves up to `items` requests of a read transfer: bytes on channels 0-3,
// words on 5-7 (two bytes each, low byte first, into out). Stops early when
// the channel masks itself at terminal count or is not ready. Returns the
// items moved.
size_t DmaRead(int channel, uint8_t* out, size_t items);

// Register state, for tests and devices.
struct DmaChannelState {
  uint16_t base_address = 0;
  uint16_t current_address = 0;
  uint16_t base_count = 0;
  uint16_t current_count = 0;
  uint8_t mode = 0;
  uint8_t page = 0;
  bool masked = true;
  uint64_t terminal_counts = 0;  // since reset
};
DmaChannelState DmaState(int channel);
// Physical address of the next transfer of the channel.
uint32_t DmaPhysicalAddress(int channel);

void DmaReset();

}  // namespace machine
