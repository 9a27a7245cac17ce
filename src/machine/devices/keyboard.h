// The keyboard and its controller: scan codes (set 1) from the host arrive
// in the controller's output buffer at port 60h, one at a time, each raising
// IRQ 1; the BIOS reads them and fills its keyboard buffer.
#pragma once

#include <cstdint>

namespace machine {

// A key went down (pressed) or up. `extended` keys (the grey cursor block,
// right Ctrl/Alt, keypad Enter and /) send E0h first.
void KeyboardKey(uint8_t scancode, bool pressed, bool extended = false);
// A press and release of one key, as a host that only knows characters sends it.
void KeyboardTap(uint8_t scancode, bool extended = false);

// Scan codes the hosts use.
constexpr uint8_t kScanEscape = 0x01;
constexpr uint8_t kScanEnter = 0x1C;
constexpr uint8_t kScanSpace = 0x39;

void KeyboardReset();

}  // namespace machine
