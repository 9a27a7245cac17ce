// The PC keyboard as the host sees it: one table of keys with their PC scan
// codes (set 1), found by the names of the key script (--press) or by the
// USB usage that SDL's scan codes are numbered by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct PcKey {
  uint8_t scancode = 0;
  bool extended = false;  // sent with an E0h prefix
};

// "escape", "enter", "space", "tab", "backspace", "a" to "z", "0" to "9",
// "f1" to "f12", "up", "down", "left", "right"; case does not matter.
std::optional<PcKey> FindKeyName(std::string_view name);
// The names above, for help texts.
std::string KeyNameList();

// The PC key at a USB HID keyboard usage (page 07h: 04h is A, 29h Escape,
// E0h Left Control), the numbering of SDL_Scancode; nullopt for a key the PC
// keyboard does not have.
std::optional<PcKey> FindKeyUsage(int usage);

}  // namespace host
