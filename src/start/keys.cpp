// The table of PC keys: USB usage, key-script name and scan code.
#include "start/keys.h"

#include <cctype>

namespace host {

namespace {

struct Key {
  uint8_t usage;     // USB HID keyboard usage
  const char* name;  // in the key script, or nullptr
  uint8_t code;      // PC scan code, set 1
  bool extended;
};

// The named keys first, in the order the help lists them.
constexpr Key kKeys[] = {
    {0x29, "escape", 0x01, false},
    {0x28, "enter", 0x1C, false},
    {0x2C, "space", 0x39, false},
    {0x2B, "tab", 0x0F, false},
    {0x2A, "backspace", 0x0E, false},
    {0x52, "up", 0x48, true},
    {0x51, "down", 0x50, true},
    {0x50, "left", 0x4B, true},
    {0x4F, "right", 0x4D, true},
    // The letters, in the PC's order of rows.
    {0x04, "a", 0x1E, false},
    {0x05, "b", 0x30, false},
    {0x06, "c", 0x2E, false},
    {0x07, "d", 0x20, false},
    {0x08, "e", 0x12, false},
    {0x09, "f", 0x21, false},
    {0x0A, "g", 0x22, false},
    {0x0B, "h", 0x23, false},
    {0x0C, "i", 0x17, false},
    {0x0D, "j", 0x24, false},
    {0x0E, "k", 0x25, false},
    {0x0F, "l", 0x26, false},
    {0x10, "m", 0x32, false},
    {0x11, "n", 0x31, false},
    {0x12, "o", 0x18, false},
    {0x13, "p", 0x19, false},
    {0x14, "q", 0x10, false},
    {0x15, "r", 0x13, false},
    {0x16, "s", 0x1F, false},
    {0x17, "t", 0x14, false},
    {0x18, "u", 0x16, false},
    {0x19, "v", 0x2F, false},
    {0x1A, "w", 0x11, false},
    {0x1B, "x", 0x2D, false},
    {0x1C, "y", 0x15, false},
    {0x1D, "z", 0x2C, false},
    // The digit row, 1 to 9 and then 0, as both number it.
    {0x1E, "1", 0x02, false},
    {0x1F, "2", 0x03, false},
    {0x20, "3", 0x04, false},
    {0x21, "4", 0x05, false},
    {0x22, "5", 0x06, false},
    {0x23, "6", 0x07, false},
    {0x24, "7", 0x08, false},
    {0x25, "8", 0x09, false},
    {0x26, "9", 0x0A, false},
    {0x27, "0", 0x0B, false},
    // F1 to F10 are 3Bh to 44h; F11 and F12 came later and sit apart.
    {0x3A, "f1", 0x3B, false},
    {0x3B, "f2", 0x3C, false},
    {0x3C, "f3", 0x3D, false},
    {0x3D, "f4", 0x3E, false},
    {0x3E, "f5", 0x3F, false},
    {0x3F, "f6", 0x40, false},
    {0x40, "f7", 0x41, false},
    {0x41, "f8", 0x42, false},
    {0x42, "f9", 0x43, false},
    {0x43, "f10", 0x44, false},
    {0x44, "f11", 0x57, false},
    {0x45, "f12", 0x58, false},
    // The rest of the main block.
    {0x2D, nullptr, 0x0C, false},  // - _
    {0x2E, nullptr, 0x0D, false},  // = +
    {0x2F, nullptr, 0x1A, false},  // [ {
    {0x30, nullptr, 0x1B, false},  // ] }
    {0x31, nullptr, 0x2B, false},  // backslash |
    {0x32, nullptr, 0x2B, false},  // the same key on keyboards with an extra one
    {0x33, nullptr, 0x27, false},  // ; :
    {0x34, nullptr, 0x28, false},  // ' "
    {0x35, nullptr, 0x29, false},  // ` ~
    {0x36, nullptr, 0x33, false},  // , <
    {0x37, nullptr, 0x34, false},  // . >
    {0x38, nullptr, 0x35, false},  // / ?
    {0x39, nullptr, 0x3A, false},  // Caps Lock
    {0x64, nullptr, 0x56, false},  // the extra key left of Z
    {0xE0, nullptr, 0x1D, false},  // Left Ctrl
    {0xE1, nullptr, 0x2A, false},  // Left Shift
    {0xE2, nullptr, 0x38, false},  // Left Alt
    {0xE3, nullptr, 0x5B, true},   // Left Windows
    {0xE4, nullptr, 0x1D, true},   // Right Ctrl
    {0xE5, nullptr, 0x36, false},  // Right Shift
    {0xE6, nullptr, 0x38, true},   // Right Alt
    {0xE7, nullptr, 0x5C, true},   // Right Windows
    {0x65, nullptr, 0x5D, true},   // Menu
    // The editing keys.
    {0x47, nullptr, 0x46, false},  // Scroll Lock
    {0x49, nullptr, 0x52, true},   // Insert
    {0x4A, nullptr, 0x47, true},   // Home
    {0x4B, nullptr, 0x49, true},   // Page Up
    {0x4C, nullptr, 0x53, true},   // Delete
    {0x4D, nullptr, 0x4F, true},   // End
    {0x4E, nullptr, 0x51, true},   // Page Down
    // The keypad.
    {0x53, nullptr, 0x45, false},  // Num Lock
    {0x54, nullptr, 0x35, true},   // /
    {0x55, nullptr, 0x37, false},  // *
    {0x56, nullptr, 0x4A, false},  // -
    {0x57, nullptr, 0x4E, false},  // +
    {0x58, nullptr, 0x1C, true},   // Enter
    {0x59, nullptr, 0x4F, false},  // 1
    {0x5A, nullptr, 0x50, false},  // 2
    {0x5B, nullptr, 0x51, false},  // 3
    {0x5C, nullptr, 0x4B, false},  // 4
    {0x5D, nullptr, 0x4C, false},  // 5
    {0x5E, nullptr, 0x4D, false},  // 6
    {0x5F, nullptr, 0x47, false},  // 7
    {0x60, nullptr, 0x48, false},  // 8
    {0x61, nullptr, 0x49, false},  // 9
    {0x62, nullptr, 0x52, false},  // 0
    {0x63, nullptr, 0x53, false},  // .
};

bool IsSpelledOut(const char* name) {
  return name[1] != '\0' && !(name[0] == 'f' && std::isdigit(static_cast<unsigned char>(name[1])));
}

}  // namespace

std::optional<PcKey> FindKeyName(std::string_view name) {
  std::string lower;
  for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
  for (const Key& k : kKeys)
    if (k.name && lower == k.name) return PcKey{k.code, k.extended};
  return std::nullopt;
}

std::string KeyNameList() {
  std::string s;
  for (const Key& k : kKeys)
    if (k.name && IsSpelledOut(k.name)) s += std::string(k.name) + ", ";
  return s + "a-z, 0-9, f1-f12";
}

std::optional<PcKey> FindKeyUsage(int usage) {
  for (const Key& k : kKeys)
    if (k.usage == usage) return PcKey{k.code, k.extended};
  return std::nullopt;
}

}  // namespace host
