// Names of the keys that a key script (--press) can send to the virtual
// keyboard, with their PC scan codes (set 1).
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

}  // namespace host
