// 8253/8254 timer: control words, counter loads in the three access modes,
// latches, modes 0, 2 and 3 (1, 4 and 5 count like 0), the channel 0
// interrupt schedule, channel 2's gate and output, port 61h.
#include "machine/devices/pit.h"

#include <algorithm>

#include "machine/clock.h"
#include "machine/devices/pic.h"
#include "machine/ports.h"

namespace machine {

namespace {

struct Channel {
  uint8_t mode = 3;
  uint8_t access = 3;       // 1 low byte, 2 high byte, 3 low then high
  bool write_high = false;  // low then high: the next byte written is the high byte
  bool read_high = false;
  uint16_t pending_low = 0;
  uint32_t reload = 65536;   // the count in force
  uint32_t next_reload = 0;  // a count written while running (2, 3), taken at the period end
  bool counting = false;
  VTime start = 0;  // when the current count was loaded
  bool latched = false;
  uint16_t latch = 0;
  uint64_t period_index = 0;  // channel 0: periods since start
  EventHandle event;
  // The count and the output's high part of a period as time, kept with the
  // count and the mode (the speaker asks for them at every slice).
  VTime period = 0;
  VTime high = 0;
  // Channel 0: the time of edge k after `start` under `reload`, as
  // Ticks(reload x k) = ceil(q + r / kPitClockHz), carried from edge to edge
  // without a division.
  struct {
    VTime start = 0;
    uint32_t reload = 0;
    uint64_t k = 0, q = 0, r = 0;
  } edge;
};

struct Pit {
  Channel ch[3];
  uint8_t port61 = 0;
  uint64_t edges = 0;
  PitSpeakerListener listener = nullptr;
  void* listener_ctx = nullptr;
};

Pit gPit;

VTime Ticks(uint64_t n) {
  u128 v = (u128)n * kPsPerSecond;
  return VTime((v + kPitClockHz - 1) / kPitClockHz);
}

uint64_t TicksSince(VTime from, VTime to) {
  if (to <= from) return 0;
  return uint64_t((u128)(to - from) * kPitClockHz / kPsPerSecond);
}

// The cached times of the count in force under the current mode.
void Retime(Channel& c) {
  c.period = Ticks(c.reload);
  c.high = c.mode == 3 ? Ticks((c.reload + 1) / 2) : c.period - Ticks(1);
}

bool Gate(int c) {
  return c != 2 || (gPit.port61 & 0x01);
}

void BeforeSpeakerChange() {
  if (gPit.listener) gPit.listener(gPit.listener_ctx);
}

// ---- Channel 0: periodic interrupt --------------------------------------

void Channel0Event(void*);

// c.start + Ticks(c.reload x k), the same, for the edges in turn.
VTime EdgeTime(Channel& c, uint64_t k) {
  auto& e = c.edge;
  const uint64_t step = uint64_t(c.reload) * kPsPerSecond;  // under 2^56
  if (e.start == c.start && e.reload == c.reload && k == e.k + 1) {
    e.q += step / kPitClockHz;
    e.r += step % kPitClockHz;
    if (e.r >= kPitClockHz) {
      e.r -= kPitClockHz;
      ++e.q;
    }
  } else {
    const u128 n = u128(step) * k;
    e.q = uint64_t(n / kPitClockHz);
    e.r = uint64_t(n % kPitClockHz);
    e.start = c.start;
    e.reload = c.reload;
  }
  e.k = k;
  return c.start + e.q + (e.r != 0);
}

void ScheduleChannel0() {
  Channel& c = gPit.ch[0];
  Cancel(c.event);
  if (!c.counting) return;
  if (c.mode == 2 || c.mode == 3) {
    c.event = ScheduleAt(EdgeTime(c, c.period_index + 1), Channel0Event, nullptr);
  } else if (c.period_index == 0) {  // mode 0: one edge at terminal count
    c.event = ScheduleAt(c.start + Ticks(c.reload), Channel0Event, nullptr);
  }
}

void Channel0Event(void*) {
  Channel& c = gPit.ch[0];
  gPit.edges++;
  PicRequest(0);
  if (c.mode == 2 || c.mode == 3) {
    if (c.next_reload) {
      // The new count starts with the next period.
      c.start = Now();
      c.reload = c.next_reload;
      c.next_reload = 0;
      c.period_index = 0;
      Retime(c);
    } else {
      c.period_index++;
    }
  } else {
    c.period_index = 1;
  }
  ScheduleChannel0();
}

// ---- Counter reads --------------------------------------------------------

uint16_t CurrentCount(int n) {
  Channel& c = gPit.ch[n];
  if (!c.counting) return uint16_t(c.reload);
  uint64_t t = TicksSince(c.start, Now());
  uint64_t left;
  if (c.mode == 2 || c.mode == 3) {
    uint64_t step = c.mode == 3 ? 2 : 1;  // mode 3 counts down by two
    left = c.reload - (t * step) % c.reload;
  } else {
    left = t >= c.reload ? (0x10000 - (t - c.reload) % 0x10000) : c.reload - t;
  }
  return uint16_t(left);
}

// ---- Loading a count ------------------------------------------------------

void LoadCount(int n, uint32_t value) {
  Channel& c = gPit.ch[n];
  if (n == 2) BeforeSpeakerChange();
  uint32_t count = value == 0 ? 65536 : value;
  if ((c.mode == 2 || c.mode == 3) && c.counting && n == 0) {
    c.next_reload = count;
    return;
  }
  c.reload = count;
  c.next_reload = 0;
  Retime(c);
  // Counting starts with the next input clock.
  c.start = Now() + Ticks(1);
  c.counting = true;
  c.period_index = 0;
  if (n == 0) ScheduleChannel0();
}

void WriteControl(uint8_t v) {
  int n = v >> 6;
  if (n == 3) return;  // read-back command (8254 only): not used
  Channel& c = gPit.ch[n];
  uint8_t access = (v >> 4) & 3;
  if (access == 0) {  // counter latch
    if (!c.latched) {
      c.latch = CurrentCount(n);
      c.latched = true;
      c.read_high = false;
    }
    return;
  }
  if (n == 2) BeforeSpeakerChange();
  c.access = access;
  c.mode = (v >> 1) & 7;
  if (c.mode > 5) c.mode &= 3;  // 6 and 7 are 2 and 3
  Retime(c);
  c.write_high = false;
  c.read_high = false;
  c.latched = false;
  c.counting = false;  // a control word stops the counter until a count is written
  c.next_reload = 0;
  if (n == 0) Cancel(c.event);
}

void WriteCounter(int n, uint8_t v) {
  Channel& c = gPit.ch[n];
  switch (c.access) {
    case 1:
      LoadCount(n, v);
      break;
    case 2:
      LoadCount(n, uint32_t(v) << 8);
      break;
    default:
      if (!c.write_high) {
        c.pending_low = v;
        c.write_high = true;
      } else {
        c.write_high = false;
        LoadCount(n, uint32_t(c.pending_low) | (uint32_t(v) << 8));
      }
  }
}

uint8_t ReadCounter(int n) {
  Channel& c = gPit.ch[n];
  uint16_t value = c.latched ? c.latch : CurrentCount(n);
  uint8_t out;
  if (c.access == 1) {
    out = uint8_t(value);
    c.latched = false;
  } else if (c.access == 2) {
    out = uint8_t(value >> 8);
    c.latched = false;
  } else if (!c.read_high) {
    out = uint8_t(value);
    c.read_high = true;
  } else {
    out = uint8_t(value >> 8);
    c.read_high = false;
    c.latched = false;
  }
  return out;
}

// ---- Channel 2 output -----------------------------------------------------

// Output of channel 2 at time t under the current state.
bool Out2(VTime t) {
  const Channel& c = gPit.ch[2];
  if (!c.counting) return c.mode != 0;  // after a control word: low in mode 0, high otherwise
  if (!Gate(2)) return c.mode != 0 ? true : t >= c.start + c.period;
  if (t < c.start) return c.mode != 0;
  uint64_t ticks = TicksSince(c.start, t);
  switch (c.mode) {
    case 3: {
      uint64_t phase = ticks % c.reload;
      return phase < (c.reload + 1) / 2;
    }
    case 2:
      return ticks % c.reload != c.reload - 1;
    default:
      return ticks >= c.reload;
  }
}

// Time within [a, b) at which channel 2's output is high.
VTime Out2HighTime(VTime a, VTime b) {
  if (b <= a) return 0;
  const Channel& c = gPit.ch[2];
  if (!c.counting || !Gate(2) || c.mode == 0 || c.mode == 1 || c.mode == 4 || c.mode == 5) {
    if (c.counting && Gate(2) && c.mode != 2 && c.mode != 3) {
      VTime up = c.start + c.period;
      if (up <= a) return b - a;
      if (up >= b) return 0;
      return b - up;
    }
    return Out2(a) ? b - a : 0;
  }
  // Periodic modes: integrate over the period.
  const VTime period = c.period, high = c.high;
  auto high_until = [&](VTime t) -> VTime {  // high time in [start, t)
    if (t <= c.start) return 0;
    VTime d = t - c.start;
    VTime whole = d / period, part = d % period;
    return whole * high + std::min(part, high);
  };
  return high_until(b) - high_until(a) + (a < c.start ? std::min(b, c.start) - a : 0);
}

uint8_t PortRead(void*, uint16_t port) {
  if (port == 0x43) return 0xFF;
  return ReadCounter(port - 0x40);
}

void PortWrite(void*, uint16_t port, uint8_t v) {
  if (port == 0x43)
    WriteControl(v);
  else
    WriteCounter(port - 0x40, v);
}

uint8_t Port61Read(void*, uint16_t) {
  uint8_t v = gPit.port61 & 0x0F;
  // Bit 4 toggles with the memory refresh (channel 1, every 15 us).
  if ((Now() / (15 * kPsPerUs)) & 1) v |= 0x10;
  if (Out2(Now())) v |= 0x20;
  return v;
}

void Port61Write(void*, uint16_t, uint8_t v) {
  BeforeSpeakerChange();
  bool old_gate = gPit.port61 & 1;
  gPit.port61 = v & 0x0F;
  Channel& c = gPit.ch[2];
  // A rising gate restarts modes 2 and 3 (and 1 and 5).
  if (!old_gate && (v & 1) && c.counting && c.mode != 0 && c.mode != 4) c.start = Now() + Ticks(1);
}

}  // namespace

VTime PitTicksToTime(uint64_t ticks) {
  return Ticks(ticks);
}

void PitSetSpeakerListener(PitSpeakerListener fn, void* ctx) {
  gPit.listener = fn;
  gPit.listener_ctx = ctx;
}

VTime PitSpeakerHighTime(VTime a, VTime b) {
  if (!(gPit.port61 & 0x02) || b <= a) return 0;
  return Out2HighTime(a, b);
}

VTime PitSpeakerHoldsFrom() {
  const Channel& c = gPit.ch[2];
  if (!(gPit.port61 & 0x02) || !c.counting) return 0;
  const bool one_shot = c.mode == 0 || c.mode == 1 || c.mode == 4 || c.mode == 5;
  if (Gate(2)) return one_shot ? c.start + c.period : ~VTime{0};
  // Gate low: Out2HighTime takes the level at a, which in mode 0 rises at
  // the count's end.
  return c.mode == 0 ? c.start + c.period : 0;
}

uint8_t PitMode(int channel) {
  return gPit.ch[channel].mode;
}
uint32_t PitReload(int channel) {
  return gPit.ch[channel].reload;
}
uint8_t PitPort61() {
  return gPit.port61;
}
uint64_t PitChannel0Edges() {
  return gPit.edges;
}

void PitReset() {
  gPit = Pit{};
  PortHandlers h{PortRead, PortWrite, nullptr};
  PortRegisterRange(0x40, 4, h);
  PortRegister(0x61, PortHandlers{Port61Read, Port61Write, nullptr});
  // As the BIOS leaves it: channel 0 in mode 3 with count 65536 (18.2 Hz),
  // channel 2 in mode 3, gate and speaker off.
  gPit.ch[0].mode = 3;
  gPit.ch[0].access = 3;
  gPit.ch[0].reload = 65536;
  gPit.ch[0].counting = true;
  gPit.ch[0].start = 0;
  ScheduleChannel0();
  gPit.ch[2].mode = 3;
  gPit.ch[2].access = 3;
  gPit.ch[2].reload = 1331;  // 896 Hz beep tone, as the BIOS sets it
  gPit.ch[2].counting = true;
  for (Channel& c : gPit.ch) Retime(c);
}

}  // namespace machine
