// The window's keys, in the order the key help lists them.
#include "media/window_keys.h"

namespace host {

// DrawOverlay's help panel takes its width from the longest entries here and its height from their
// count. The text binds no key: ControlOf decides what each one does.
const std::vector<KeyHelpLine> kWindowKeys = {
    {"Space, Pause", "pause and resume"},
    {"Left, Right", "5 seconds back and on"},
    {"Shift+Left, Shift+Right", "a step of the show back and on"},
    {"Home", "the start"},
    {", and .", "a frame back and on (pauses)"},
    {"+ and -, M", "volume up and down; mute"},
    {"F12", "a screenshot in the current folder"},
    {"F11, Alt+Enter", "full screen on and off"},
    {"F1, ?", "the key help over the picture, until a key"},
    {"Escape", "end the show"},
    {"Mouse", "click or drag the timeline to go there"},
};

std::string WindowKeysText(size_t width, const char* indent) {
  std::string out;
  for (const KeyHelpLine& k : kWindowKeys) {
    std::string keys = k.keys;
    // Keys as long as the column or longer get one space, which also keeps the unsigned
    // subtraction from wrapping. At width 14, "Home" gets 10 spaces and "Shift+Left, Shift+Right"
    // one.
    out += indent + keys + std::string(keys.size() < width ? width - keys.size() : 1, ' ') +
           k.does + "\n";
  }
  return out;
}

}  // namespace host
