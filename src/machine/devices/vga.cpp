// VGA: DAC registers, input status 1 on the virtual clock, mode sets and the
// hand-over of each picture to the host at the start of vertical retrace.
#include "machine/devices/vga.h"

#include <algorithm>
#include <cstring>

#include "machine/clock.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/sink.h"

namespace machine {

namespace {

struct Vga {
  uint8_t mode = 0x03;
  uint8_t dac[256 * 3] = {};
  uint8_t pel_mask = 0xFF;
  uint8_t write_index = 0;
  uint8_t read_index = 0;
  uint8_t component = 0;  // shared red/green/blue step counter
  bool reading = false;   // DAC state: last index set was the read index
  uint64_t retraces = 0;
  EventHandle retrace_event;
  // Idle-loop detection on 3DAh.
  uint64_t last_status_access = 0;
  uint8_t last_status = 0;
};

Vga gVga;

// Rounded up, so that the beam position computed back from the time is the
// line itself and not the last dot of the line before.
VTime LineTime(uint64_t line) {
  u128 n = (u128)line * kVgaDotsPerLine * kPsPerSecond;
  return VTime((n + kVgaDotClockHz - 1) / kVgaDotClockHz);
}

// Position of the beam at time t: frame number, line within the frame and
// dot within the line.
struct Beam {
  uint64_t frame;
  uint32_t line;
  uint32_t dot;
};

Beam BeamAt(VTime t) {
  // dots since power-on = t * clock / 1e12
  u128 dots = (u128)t * kVgaDotClockHz / kPsPerSecond;
  uint64_t lines = uint64_t(dots / kVgaDotsPerLine);
  return Beam{lines / kVgaLinesPerFrame, uint32_t(lines % kVgaLinesPerFrame),
              uint32_t(dots % kVgaDotsPerLine)};
}

uint8_t StatusAt(VTime t) {
  Beam b = BeamAt(t);
  uint8_t v = 0;
  if (b.line >= kVgaRetraceStartLine && b.line < kVgaRetraceEndLine) v |= 0x08;
  if (b.line >= kVgaActiveLines || b.dot >= kVgaActiveDots) v |= 0x01;
  return v;
}

// The next time after t at which bit 3 of the status changes.
VTime NextRetraceEdge(VTime t) {
  Beam b = BeamAt(t);
  uint64_t base = b.frame * kVgaLinesPerFrame;
  uint64_t line;
  if (b.line < kVgaRetraceStartLine)
    line = base + kVgaRetraceStartLine;
  else if (b.line < kVgaRetraceEndLine)
    line = base + kVgaRetraceEndLine;
  else
    line = base + kVgaLinesPerFrame + kVgaRetraceStartLine;
  return LineTime(line);
}

void ScheduleRetrace();

// The picture as the VGA shows it now, numbered and timed by the caller. The
// sink sees video memory itself: nothing runs on the virtual PC while it
// looks.
Frame ShownFrame(uint64_t index, VTime time) {
  Frame f;
  f.index = index;
  f.time = time;
  f.mode = gVga.mode;
  f.palette = gVga.dac;
  if (f.mode == 0x13)
    f.pixels = MemPtr(kVgaSeg);
  else
    f.text = MemPtr(kTextSeg);
  return f;
}

void OnRetrace(void*) {
  Frame f = ShownFrame(gVga.retraces++, Now());
  if (!CurrentSink().Takes().TakesPictureOf(f.index)) f.palette = f.pixels = f.text = nullptr;
  ScheduleRetrace();
  CurrentSink().OnFrame(f);
  CurrentSink().Pace(f.time);
}

void ScheduleRetrace() {
  gVga.retrace_event = ScheduleAt(VgaRetraceStart(gVga.retraces), OnRetrace, nullptr);
}

uint8_t ReadPort(void*, uint16_t port) {
  Vga& v = gVga;
  switch (port) {
    case 0x3C6:
      return v.pel_mask;
    case 0x3C7:
      return v.reading ? 0x03 : 0x00;
    case 0x3C8:
      return v.write_index;
    case 0x3C9: {
      uint8_t c = v.dac[v.read_index * 3 + v.component];
      if (++v.component == 3) {
        v.component = 0;
        v.read_index++;
      }
      return c;
    }
    case 0x3DA: {
      uint8_t s = StatusAt(Now());
      // A loop that polls 3DAh and nothing else until bit 3 changes: move
      // time on to the change instead of polling through it.
      uint64_t count = PortAccessCount();
      bool polling = count == v.last_status_access + 1 && s == v.last_status;
      if (polling) {
        // Up to the edge in steps from event to event: an interrupt routine
        // that runs on the way returns to the polling loop, which goes on
        // polling from wherever the routine left the clock, so the loop
        // does not poll past the edge by the routines' own time.
        const VTime edge = NextRetraceEdge(Now());
        while (Now() < edge) {
          const VTime next = std::min(edge, NextEventTime());
          SpendTime(next > Now() ? next - Now() : 0);
        }
        s = StatusAt(Now());
      }
      v.last_status_access = PortAccessCount();
      v.last_status = s;
      return s;
    }
  }
  return 0xFF;
}

void WritePort(void*, uint16_t port, uint8_t value) {
  Vga& v = gVga;
  switch (port) {
    case 0x3C6:
      v.pel_mask = value;
      break;
    case 0x3C7:
      v.read_index = value;
      v.component = 0;
      v.reading = true;
      break;
    case 0x3C8:
      v.write_index = value;
      v.component = 0;
      v.reading = false;
      break;
    case 0x3C9:
      v.dac[v.write_index * 3 + v.component] = value & 0x3F;
      if (++v.component == 3) {
        v.component = 0;
        v.write_index++;
      }
      break;
  }
}

// The VGA BIOS's default 256-colour palette: 16 CGA colours, a 16-step grey
// ramp, nine 24-hue colour wheels (three saturations at three intensities)
// and eight black entries.
void LoadDefaultPalette(uint8_t* dac) {
  static const uint8_t cga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                     {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                     {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                     {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static const uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  int i = 0;
  for (auto& c : cga) {
    for (int k = 0; k < 3; ++k) dac[i * 3 + k] = c[k];
    ++i;
  }
  for (uint8_t g : grey) {
    dac[i * 3] = dac[i * 3 + 1] = dac[i * 3 + 2] = g;
    ++i;
  }
  // Each wheel runs blue -> magenta -> red -> yellow -> green -> cyan -> blue
  // in 24 steps between a low and a high component value.
  static const uint8_t lohi[9][2] = {{0, 63},  {31, 63}, {45, 63}, {0, 28}, {14, 28},
                                     {20, 28}, {0, 16},  {8, 16},  {11, 16}};
  for (auto& w : lohi) {
    uint8_t lo = w[0], hi = w[1];
    for (int h = 0; h < 24; ++h) {
      int seg = h / 4, step = h % 4;
      uint8_t up = uint8_t(lo + (hi - lo) * step / 4), down = uint8_t(hi - (hi - lo) * step / 4);
      uint8_t r = lo, g = lo, b = lo;
      switch (seg) {
        case 0:
          r = up, b = hi;
          break;
        case 1:
          r = hi, b = down;
          break;
        case 2:
          r = hi, g = up;
          break;
        case 3:
          r = down, g = hi;
          break;
        case 4:
          g = hi, b = up;
          break;
        default:
          g = down, b = hi;
          break;
      }
      dac[i * 3] = r;
      dac[i * 3 + 1] = g;
      dac[i * 3 + 2] = b;
      ++i;
    }
  }
  for (; i < 256; ++i) dac[i * 3] = dac[i * 3 + 1] = dac[i * 3 + 2] = 0;
}

}  // namespace

VTime VgaRetraceStart(uint64_t k) {
  return LineTime(k * kVgaLinesPerFrame + kVgaRetraceStartLine);
}

uint64_t VgaRetraceCount() {
  return gVga.retraces;
}

void VgaSetMode(uint8_t mode, bool keep_memory) {
  gVga.mode = mode;
  if (mode == 0x13) {
    if (!keep_memory) std::memset(MemPtr(kVgaSeg), 0, 65536);
    LoadDefaultPalette(gVga.dac);
  } else {
    if (!keep_memory)
      for (int i = 0; i < 80 * 25; ++i) PokeW(kTextSeg, uint16_t(i * 2), 0x0720);
    LoadDefaultPalette(gVga.dac);
  }
  gVga.pel_mask = 0xFF;
}

uint8_t VgaMode() {
  return gVga.mode;
}
const uint8_t* VgaPalette() {
  return gVga.dac;
}

Frame VgaPicture() {
  return ShownFrame(gVga.retraces, VgaRetraceStart(gVga.retraces));
}

void VgaReset() {
  gVga.mode = 0x03;
  gVga.pel_mask = 0xFF;
  gVga.write_index = gVga.read_index = gVga.component = 0;
  gVga.reading = false;
  gVga.retraces = 0;
  gVga.last_status_access = ~0ULL - 1;
  gVga.last_status = 0;
  LoadDefaultPalette(gVga.dac);
  PortHandlers h{ReadPort, WritePort, nullptr};
  h.cost_ns = 300;  // the VGA sits on the local bus
  for (int p : {0x3C6, 0x3C7, 0x3C8, 0x3C9, 0x3DA}) PortRegister(uint16_t(p), h);
  ScheduleRetrace();
}

}  // namespace machine
