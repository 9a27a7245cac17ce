// 8042 keyboard controller: an output buffer fed from a queue of scan codes,
// IRQ 1 for each byte, status at 64h.
#include "machine/devices/keyboard.h"

#include <deque>

#include "machine/clock.h"
#include "machine/devices/pic.h"
#include "machine/ports.h"

namespace machine {

namespace {

struct Keyboard {
  std::deque<uint8_t> queue;
  uint8_t output = 0;
  bool full = false;
  EventHandle next;
};

Keyboard gKbd;

// The next byte follows about a millisecond after the last was read, as the
// keyboard's serial line delivers it.
constexpr VTime kByteGap = 1 * kPsPerMs;

void Deliver(void*) {
  Keyboard& k = gKbd;
  if (k.full || k.queue.empty()) return;
  k.output = k.queue.front();
  k.queue.pop_front();
  k.full = true;
  PicRequest(1);
}

void Kick(VTime delay) {
  if (!IsScheduled(gKbd.next)) gKbd.next = ScheduleAt(Now() + delay, Deliver, nullptr);
}

uint8_t ReadPort(void*, uint16_t port) {
  Keyboard& k = gKbd;
  if (port == 0x64) return uint8_t(0x14 | (k.full ? 0x01 : 0x00));  // system flag, unlocked
  uint8_t v = k.output;
  if (k.full) {
    k.full = false;
    if (!k.queue.empty()) Kick(kByteGap);
  }
  return v;
}

void WritePort(void*, uint16_t, uint8_t) {}

void Push(uint8_t b) {
  gKbd.queue.push_back(b);
  if (!gKbd.full) Kick(0);
}

}  // namespace

void KeyboardKey(uint8_t scancode, bool pressed, bool extended) {
  if (extended) Push(0xE0);
  Push(uint8_t((scancode & 0x7F) | (pressed ? 0 : 0x80)));
}

void KeyboardTap(uint8_t scancode, bool extended) {
  KeyboardKey(scancode, true, extended);
  KeyboardKey(scancode, false, extended);
}

void KeyboardReset() {
  gKbd.queue.clear();
  gKbd.output = 0;
  gKbd.full = false;
  gKbd.next = EventHandle{};
  PortHandlers h{ReadPort, WritePort, nullptr};
  PortRegister(0x60, h);
  PortRegister(0x64, h);
}

}  // namespace machine
