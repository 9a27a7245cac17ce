// The key names of the key script and their scan codes.
#include "host/keys.h"

#include <cctype>

namespace host {

namespace {

struct NamedKey {
  const char* name;
  PcKey key;
};

constexpr NamedKey kNamedKeys[] = {
    {"escape", {0x01, false}}, {"enter", {0x1C, false}},     {"space", {0x39, false}},
    {"tab", {0x0F, false}},    {"backspace", {0x0E, false}}, {"up", {0x48, true}},
    {"down", {0x50, true}},    {"left", {0x4B, true}},       {"right", {0x4D, true}},
};

// Scan codes of the letters a to z and of the digit row 0 to 9.
constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                  0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                  0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr uint8_t kDigits[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
// F1 to F10 are 3Bh to 44h; F11 and F12 came later and sit apart.
constexpr uint8_t kFunctionKeys[12] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,
                                       0x41, 0x42, 0x43, 0x44, 0x57, 0x58};

}  // namespace

std::optional<PcKey> FindKeyName(std::string_view name) {
  std::string lower;
  for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
  for (const NamedKey& k : kNamedKeys)
    if (lower == k.name) return k.key;
  if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z')
    return PcKey{kLetters[lower[0] - 'a'], false};
  if (lower.size() == 1 && lower[0] >= '0' && lower[0] <= '9')
    return PcKey{kDigits[lower[0] - '0'], false};
  if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
    int n = 0;
    for (size_t i = 1; i < lower.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(lower[i]))) return std::nullopt;
      n = n * 10 + (lower[i] - '0');
    }
    if (lower[1] != '0' && n >= 1 && n <= 12) return PcKey{kFunctionKeys[n - 1], false};
  }
  return std::nullopt;
}

std::string KeyNameList() {
  std::string s;
  for (const NamedKey& k : kNamedKeys) s += std::string(k.name) + ", ";
  return s + "a-z, 0-9, f1-f12";
}

}  // namespace host
