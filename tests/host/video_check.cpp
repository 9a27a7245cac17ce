// Checks of recorded video for the host's tests.
#include "video_check.h"

#include <algorithm>
#include <cstdio>

#include "start/screen.h"

namespace hosttest {

// A field that ffprobe does not report is missing from the map, and the map is empty if the
// command cannot be started.
std::map<std::string, std::string> Probe(const std::string& file, const std::string& stream) {
  std::string cmd = "ffprobe -v error " +
                    (stream.empty() ? std::string("-show_format")
                                    : "-select_streams " + stream + " -show_streams") +
                    " -of default=nw=1 '" + file + "'";
  std::map<std::string, std::string> m;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return m;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string s = line;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    // The split is at the first '=', so a value may hold more of them; a key that comes twice
    // keeps its last value.
    size_t eq = s.find('=');
    if (eq != std::string::npos) m[s.substr(0, eq)] = s.substr(eq + 1);
  }
  pclose(p);
  return m;
}

// Nothing is scaled here, so w and h must be the video's own size: at 960x720 the buffer takes
// 2,073,600 bytes. Pictures count from 0.
bool Decode(const std::string& file, int n, int w, int h, RgbImage& out) {
  // -nostdin: ffmpeg reads keys from its standard input otherwise (q stops
  // it, d and + make it chatty), and the test's may hold anything.
  std::string cmd = "ffmpeg -nostdin -v error -i '" + file + "' -vf 'select=eq(n\\," +
                    std::to_string(n) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 - </dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  out.width = w;
  out.height = h;
  out.rgb.assign(size_t(w) * size_t(h) * 3, 0);
  size_t got = std::fread(out.rgb.data(), 1, out.rgb.size(), p);
  // pclose comes first so that the process is waited for even after a short read. An n past the
  // last picture yields too few bytes, hence false.
  return pclose(p) == 0 && got == out.rgb.size();
}

// The PNG's palette indices are scaled along with its palette; 320x200 at 640x480 stretches
// columns by 2 and rows by 2.4.
RgbImage Reference(const std::string& png, int w, int h) {
  PngFile f = ReadPngRaw(png);
  host::Screen s;
  s.width = f.width;
  s.height = f.height;
  s.pixels = f.pixels;
  std::copy(f.palette.begin(), f.palette.end(), s.rgb.begin());
  RgbImage out;
  out.width = w;
  out.height = h;
  out.rgb.resize(size_t(w) * size_t(h) * 3);
  host::SharpScaler scaler;
  scaler.ScaleRgb(s, w, h, out.rgb.data());
  return out;
}

std::vector<uint8_t> TextCells(const std::string& line) {
  std::vector<uint8_t> cells(80 * 25 * 2);
  for (size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
  // Only the even bytes change, so the attributes stay; characters past column 80 are dropped, not
  // wrapped.
  for (size_t i = 0; i < line.size() && i < 80; ++i) cells[i * 2] = uint8_t(line[i]);
  return cells;
}

std::vector<uint8_t> EndScreenCells(const std::string& line, bool cursor_on) {
  std::vector<uint8_t> cells = TextCells(line);
  const std::string prompt = std::string("C:\\>") + (cursor_on ? "_" : " ");
  // Row 2 starts at byte 320, which puts the cursor, in column 4, at byte 328.
  for (size_t i = 0; i < prompt.size(); ++i) cells[(2 * 80 + i) * 2] = uint8_t(prompt[i]);
  return cells;
}

RgbImage EndScreen(const std::string& line, int w, int h, bool cursor_on) {
  std::vector<uint8_t> cells = EndScreenCells(line, cursor_on);
  std::vector<uint8_t> palette(768, 0);
  // Palette values are 6-bit, so 42 of 63 is two thirds brightness for colour 7, the attribute's
  // foreground.
  palette[7 * 3] = palette[7 * 3 + 1] = palette[7 * 3 + 2] = 42;
  machine::Frame f;
  f.mode = 0x03;
  f.text = cells.data();
  f.palette = palette.data();
  host::Screen s;
  host::ScreenFromFrame(f, s);
  RgbImage out;
  out.width = w;
  out.height = h;
  out.rgb.resize(size_t(w) * size_t(h) * 3);
  host::SharpScaler().ScaleRgb(s, w, h, out.rgb.data());
  return out;
}

}  // namespace hosttest
