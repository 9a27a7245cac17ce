// The window's remembered settings, read at the start and written at the end.
#include "media/window_memory.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "output/errors.h"
#include "output/file.h"

namespace host {

namespace {

// A whole number from lo to hi, or nothing.
bool ReadInt(const std::string& v, int lo, int hi, int& out) {
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The end check refuses trailing characters, so "80%" fails although 80 was parsed. On failure
  // `out` keeps its value.
  if (ec != std::errc() || end != v.data() + v.size() || n < lo || n > hi) return false;
  out = n;
  return true;
}

}  // namespace

std::string WindowMemoryPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // As XDG says of its base directories: a relative path is ignored.
  if (config && config[0] == '/') return std::string(config) + "/hazeloop/window.conf";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/hazeloop/window.conf";
  return "";
}

WindowMemory ParseWindowMemory(const std::string& text) {
  WindowMemory m;
  std::istringstream in(text);
  std::string line;
  int width = 0, height = 0;
  while (std::getline(in, line)) {
    // Only the first '=' splits the line, and no spaces are trimmed: "volume = 50" matches no
    // name. Of repeated valid lines the last wins.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    int n = 0;
    if (name == "volume" && ReadInt(value, 0, 100, n)) m.volume = n;
    if (name == "muted" && ReadInt(value, 0, 1, n)) m.muted = n == 1;
    // A refused value leaves the 0 or an earlier line's number, so a width of 200 alone drops the
    // height too.
    if (name == "width") ReadInt(value, 320, 16384, width);
    if (name == "height") ReadInt(value, 240, 16384, height);
  }
  // A size is both or neither.
  if (width > 0 && height > 0) m.width = width, m.height = height;
  return m;
}

WindowMemory ReadWindowMemory(const std::string& path) {
  if (path.empty()) return {};
  std::ifstream in(path);
  std::stringstream text;
  // If the file did not open, nothing is inserted and the empty text parses to the defaults.
  text << in.rdbuf();
  return ParseWindowMemory(text.str());
}

std::string FormatWindowMemory(const WindowMemory& m) {
  std::string s = "volume=" + std::to_string(m.volume) + "\nmuted=" + (m.muted ? "1" : "0") + "\n";
  // Without a full size both lines are left out, and the next read finds none remembered.
  if (m.width > 0 && m.height > 0)
    s += "width=" + std::to_string(m.width) + "\nheight=" + std::to_string(m.height) + "\n";
  return s;
}

std::string SaveWindowMemory(const std::string& path, const WindowMemory& m) {
  if (path.empty()) return "neither XDG_CONFIG_HOME nor HOME is set";
  try {
    // The path needs a slash: with none, rfind gives npos and the whole path would be taken as the
    // folder.
    MakeFolders(path.substr(0, path.rfind('/')));
    std::string text = FormatWindowMemory(m);
    WriteWholeFile(path, text.data(), text.size());
  } catch (const HostError& e) {
    // Only HostError becomes a returned message; other exceptions reach the caller.
    return e.what();
  }
  return "";
}

}  // namespace host
