// What the window remembers between runs: the volume, mute and the
// window's size, in $XDG_CONFIG_HOME/hazeloop/window.conf (or
// ~/.config/hazeloop/window.conf), one "name=value" a line. A missing or
// unreadable file, or a line that makes no sense, leaves the defaults.
#pragma once

#include <string>

namespace host {

struct WindowMemory {
  int volume = 100;  // percent
  bool muted = false;
  int width = 0, height = 0;  // the window's size when not full screen; 0: none remembered
};

// The file, or "" when neither XDG_CONFIG_HOME nor HOME says where.
std::string WindowMemoryPath();
WindowMemory ReadWindowMemory(const std::string& path);
WindowMemory ParseWindowMemory(const std::string& text);
std::string FormatWindowMemory(const WindowMemory& m);
// Writes it, making the folders; "" or what went wrong, in words.
std::string SaveWindowMemory(const std::string& path, const WindowMemory& m);

}  // namespace host
