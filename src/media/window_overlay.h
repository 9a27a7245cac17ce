// What the window draws over the picture: the timeline (a thin bar at the
// bottom of the picture with the show's steps marked and named, the time,
// the step, and the time and step under the pointer) and the key help. Each
// is a layer of ARGB pixels placed in the picture's box, for WindowScreen
// to blend over the picture; the text is the ROM font's. Nothing here
// touches SDL's window, so it can be drawn and tested alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/window_keys.h"
#include "start/show_start.h"

namespace host {

struct OverlayLayer {
  int x = 0, y = 0, width = 0, height = 0;  // in the picture's box
  std::vector<uint32_t> argb;               // width x height, alpha first
};
using Overlay = std::vector<OverlayLayer>;

// Where the timeline lies in a picture box of box_w x box_h.
struct TimelineGeometry {
  int font = 1;                    // the text's scale: 8 x font pixels a character
  int band_y = 0, band_h = 0;      // the bar, across the whole box
  int track_x0 = 0, track_x1 = 0;  // the track's ends (x1 excluded)
  int track_y = 0, track_h = 0;    // the track's line
  bool Contains(int x, int y) const { return y >= band_y && y < band_y + band_h && x >= 0; }
};
TimelineGeometry TimelineLayout(int box_w, int box_h);

// The retrace at x on the track (clamped to the show), and the x of one.
uint64_t RetraceAtX(const TimelineGeometry& g, const Timeline& t, int x);
int XOfRetrace(const TimelineGeometry& g, const Timeline& t, uint64_t retrace);

// The step that runs at `retrace` (nullptr before the first or without steps).
const StepStart* StepAt(const Timeline& t, uint64_t retrace);

// "1:02.53": minutes, seconds and hundredths of the virtual time of a retrace.
std::string RetraceClock(uint64_t retrace);

struct OverlayView {
  const Timeline* timeline = nullptr;
  bool show_timeline = false;
  uint64_t position = 0;  // the retrace on show
  int pointer_x = -1;     // over the timeline, in the box (-1: not over it)
  bool help = false;      // the key help
};
Overlay DrawOverlay(int box_w, int box_h, const OverlayView& view);

}  // namespace host
