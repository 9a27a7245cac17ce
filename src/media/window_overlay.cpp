// The timeline and the key help, drawn with the ROM font into layers.
#include "media/window_overlay.h"

#include <algorithm>
#include <cstdio>

#include "machine/rom_font.h"

namespace host {

namespace {

constexpr uint32_t kBand = 0xB0000000;     // the bar: black, two thirds opaque
constexpr uint32_t kPanel = 0xD8101018;    // the key help's panel
constexpr uint32_t kText = 0xFFFFFFFF;     // white
constexpr uint32_t kDim = 0xFFA0A0B0;      // the steps' names, the hint
constexpr uint32_t kPlayed = 0xFFFFFFFF;   // the track up to the picture on show
constexpr uint32_t kToCome = 0xFF606070;   // the rest of it
constexpr uint32_t kMark = 0xFFFFC040;     // a step's start
constexpr uint32_t kPointer = 0xFF80C0FF;  // the place under the pointer
constexpr uint32_t kTip = 0xE0203048;      // the label of the place under it

struct Canvas {
  OverlayLayer& l;
  void Fill(int x, int y, int w, int h, uint32_t c) {
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + w, l.width), y1 = std::min(y + h, l.height);
    for (int yy = y0; yy < y1; ++yy)
      std::fill(&l.argb[size_t(yy) * size_t(l.width) + size_t(x0)],
                &l.argb[size_t(yy) * size_t(l.width) + size_t(std::max(x0, x1))], c);
  }
  // Text at (x, y) in the ROM font at `scale`; returns the x after it.
  int Text(int x, int y, const std::string& s, int scale, uint32_t c) {
    for (unsigned char ch : s) {
      for (int row = 0; row < 8; ++row) {
        uint8_t bits = RomFont8x8[ch * 8 + row];
        for (int col = 0; col < 8; ++col)
          if (bits & (0x80 >> col)) Fill(x + col * scale, y + row * scale, scale, scale, c);
      }
      x += 8 * scale;
    }
    return x;
  }
};

int TextWidth(const std::string& s, int scale) {
  return int(s.size()) * 8 * scale;
}

uint64_t Retraces(const Timeline& t) {
  return std::max<uint64_t>(t.end_retrace, 1);
}

std::string StepLabel(const StepStart& s) {
  return std::to_string(s.step) + " " + s.name;
}

}  // namespace

TimelineGeometry TimelineLayout(int box_w, int box_h) {
  TimelineGeometry g;
  g.font = box_h >= 600 ? 2 : 1;
  const int line = 8 * g.font, pad = 3 * g.font;
  // The time on one line, the track, the steps' names in the small font.
  g.band_h = pad + line + pad + 3 * g.font + pad + 8 + pad;
  g.band_y = box_h - g.band_h;
  g.track_x0 = 4 * pad;
  g.track_x1 = std::max(g.track_x0 + 1, box_w - 4 * pad);
  g.track_y = pad + line + pad;
  g.track_h = 3 * g.font;
  return g;
}

uint64_t RetraceAtX(const TimelineGeometry& g, const Timeline& t, int x) {
  x = std::clamp(x, g.track_x0, g.track_x1 - 1);
  const uint64_t n = Retraces(t);
  uint64_t r = uint64_t(int64_t(x - g.track_x0)) * n / uint64_t(g.track_x1 - g.track_x0);
  return std::min(r, n - 1);
}

int XOfRetrace(const TimelineGeometry& g, const Timeline& t, uint64_t retrace) {
  const uint64_t n = Retraces(t);
  retrace = std::min(retrace, n);
  return g.track_x0 + int(retrace * uint64_t(g.track_x1 - g.track_x0) / n);
}

const StepStart* StepAt(const Timeline& t, uint64_t retrace) {
  const StepStart* at = nullptr;
  for (const StepStart& s : t.steps)
    if (s.retrace <= retrace) at = &s;
  return at;
}

std::string RetraceClock(uint64_t retrace) {
  const uint64_t cs = uint64_t(RetraceTime(retrace) / (machine::kPsPerSecond / 100));
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu.%02llu", (unsigned long long)(cs / 6000),
                (unsigned long long)(cs / 100 % 60), (unsigned long long)(cs % 100));
  return text;
}

namespace {

void TimelineLayers(int box_w, int box_h, const OverlayView& v, Overlay& out) {
  const Timeline& t = *v.timeline;
  const TimelineGeometry g = TimelineLayout(box_w, box_h);
  OverlayLayer l;
  l.x = 0;
  l.y = g.band_y;
  l.width = box_w;
  l.height = g.band_h;
  l.argb.assign(size_t(l.width) * size_t(l.height), kBand);
  Canvas c{l};
  const int f = g.font, pad = 3 * f;

  // The time on show, the length, the step; the key help's key at the right.
  std::string now = RetraceClock(v.position) + " / " + RetraceClock(Retraces(t) - 1);
  if (const StepStart* s = StepAt(t, v.position)) now.append("   ").append(StepLabel(*s));
  const int after = c.Text(g.track_x0, pad, now, f, kText);
  const std::string hint = "F1: keys";
  if (after + TextWidth(hint, f) + 8 * f <= g.track_x1)
    c.Text(g.track_x1 - TextWidth(hint, f), pad, hint, f, kDim);

  // The track: played, to come, the steps' starts and their names.
  const int here = XOfRetrace(g, t, v.position);
  c.Fill(g.track_x0, g.track_y, here - g.track_x0, g.track_h, kPlayed);
  c.Fill(here, g.track_y, g.track_x1 - here, g.track_h, kToCome);
  const int names_y = g.track_y + g.track_h + pad;
  for (size_t i = 0; i < t.steps.size(); ++i) {
    const int x = XOfRetrace(g, t, t.steps[i].retrace);
    c.Fill(x, g.track_y - f, std::max(1, f), g.track_h + 2 * f + pad + 8, kMark);
    // Its name where it fits before the next step's.
    const int next = i + 1 < t.steps.size() ? XOfRetrace(g, t, t.steps[i + 1].retrace) : box_w;
    std::string name = t.steps[i].name;
    const size_t room = size_t(std::max(0, (next - x - 4) / 8));
    if (room < name.size()) name = room >= 3 ? name.substr(0, room) : "";
    c.Text(x + 3, names_y, name, 1, kDim);
  }
  c.Fill(here - 2 * f, g.track_y - 2 * f, 4 * f + 1, g.track_h + 4 * f, kText);

  // Under the pointer: its place on the track, and the time and the step
  // there in a label just above the bar.
  if (v.pointer_x < 0) {
    out.push_back(std::move(l));
    return;
  }
  const uint64_t r = RetraceAtX(g, t, v.pointer_x);
  const int x = XOfRetrace(g, t, r);
  c.Fill(x, g.track_y - 2 * f, std::max(1, f), g.track_h + 4 * f, kPointer);
  out.push_back(std::move(l));
  std::string label = RetraceClock(r);
  if (const StepStart* s = StepAt(t, r)) label.append(" ").append(StepLabel(*s));
  OverlayLayer tip;
  tip.width = std::min(box_w, TextWidth(label, f) + 2 * pad);
  tip.height = pad + 8 * f + pad;
  tip.x = std::clamp(x - tip.width / 2, 0, std::max(0, box_w - tip.width));
  tip.y = std::max(0, g.band_y - tip.height - pad);
  tip.argb.assign(size_t(tip.width) * size_t(tip.height), kTip);
  Canvas{tip}.Text(pad, pad, label, f, kText);
  out.push_back(std::move(tip));
}

OverlayLayer HelpLayer(int box_w, int box_h) {
  const int f = box_h >= 600 ? 2 : 1, line = 10 * f, pad = 8 * f;
  size_t keys_w = 0, does_w = 0;
  for (const KeyHelpLine& k : kWindowKeys) {
    keys_w = std::max(keys_w, std::string(k.keys).size());
    does_w = std::max(does_w, std::string(k.does).size());
  }
  const std::string title = "The window's keys", close = "Any key closes this help.";
  OverlayLayer l;
  l.width = std::min(box_w, int(keys_w + 2 + does_w) * 8 * f + 2 * pad);
  l.height = std::min(box_h, int(kWindowKeys.size() + 4) * line + 2 * pad);
  l.x = (box_w - l.width) / 2;
  l.y = (box_h - l.height) / 2;
  l.argb.assign(size_t(l.width) * size_t(l.height), kPanel);
  Canvas c{l};
  int y = pad;
  c.Text(pad, y, title, f, kMark);
  y += 2 * line;
  for (const KeyHelpLine& k : kWindowKeys) {
    c.Text(pad, y, k.keys, f, kText);
    c.Text(pad + int(keys_w + 2) * 8 * f, y, k.does, f, kDim);
    y += line;
  }
  c.Text(pad, y + line, close, f, kMark);
  return l;
}

}  // namespace

Overlay DrawOverlay(int box_w, int box_h, const OverlayView& view) {
  Overlay o;
  if (box_w <= 0 || box_h <= 0) return o;
  if (view.show_timeline && view.timeline) TimelineLayers(box_w, box_h, view, o);
  if (view.help) o.push_back(HelpLayer(box_w, box_h));
  return o;
}

}  // namespace host
