// The one virtual clock, the event queue and the CPU speed model.
#include "machine/clock.h"

#include <algorithm>
#include <vector>

namespace machine {

VTime gClockNow = 0;
VTime gClockQueueFront = UINT64_MAX;

namespace {

struct Slot {
  EventFn fn = nullptr;
  void* ctx = nullptr;
  uint32_t generation = 1;
  uint32_t next_free = 0;  // the free list's next slot, while free
  bool pending = false;
};

struct QueueEntry {
  VTime time;
  uint32_t slot;
};

uint64_t gEventsRun = 0;
std::vector<Slot> gSlots;
constexpr uint32_t kNoSlot = UINT32_MAX;
uint32_t gFreeSlot = kNoSlot;  // the free slots, the last freed first
// The pending events in the order they run, the next one last: a machine
// has a handful of them, and the one scheduled most often (the timer's next
// edge) is most often the next to run, so that scheduling it is a push and
// running it a pop. Events due at the same time run in scheduling order: a
// new one goes below those due no later than it.
std::vector<QueueEntry> gQueue;

const CpuModel* gModel = nullptr;

// After every change of the queue.
inline void NoteFront() {
  gClockQueueFront = gQueue.empty() ? UINT64_MAX : gQueue.back().time;
}

void FreeSlot(uint32_t slot) {
  Slot& s = gSlots[slot];
  s.pending = false;
  s.generation++;
  if (s.generation == 0) s.generation = 1;
  s.next_free = gFreeSlot;
  gFreeSlot = slot;
}

// Runs the next event if it is due by `limit`; returns false otherwise.
bool RunOneDue(VTime limit) {
  if (gQueue.empty() || gQueue.back().time > limit) return false;
  const QueueEntry e = gQueue.back();
  gQueue.pop_back();
  NoteFront();
  const Slot& s = gSlots[e.slot];
  EventFn fn = s.fn;
  void* ctx = s.ctx;
  FreeSlot(e.slot);
  if (e.time > gClockNow) gClockNow = e.time;
  ++gEventsRun;
  fn(ctx);
  return true;
}

}  // namespace

EventHandle ScheduleAt(VTime t, EventFn fn, void* ctx) {
  uint32_t slot;
  if (gFreeSlot != kNoSlot) {
    slot = gFreeSlot;
    gFreeSlot = gSlots[slot].next_free;
  } else {
    slot = uint32_t(gSlots.size());
    gSlots.push_back(Slot{});
  }
  Slot& s = gSlots[slot];
  s.fn = fn;
  s.ctx = ctx;
  s.pending = true;
  if (gQueue.empty() || gQueue.back().time > t) {
    gQueue.push_back(QueueEntry{t, slot});  // the next to run
  } else {
    size_t at = gQueue.size() - 1;
    while (at > 0 && gQueue[at - 1].time <= t) --at;
    gQueue.insert(gQueue.begin() + std::ptrdiff_t(at), QueueEntry{t, slot});
  }
  NoteFront();
  return EventHandle{slot, s.generation};
}

bool IsScheduled(const EventHandle& h) {
  if (!h.valid() || h.slot >= gSlots.size()) return false;
  const Slot& s = gSlots[h.slot];
  return s.pending && s.generation == h.generation;
}

void Cancel(EventHandle& h) {
  if (IsScheduled(h)) {
    for (size_t i = gQueue.size(); i-- > 0;)
      if (gQueue[i].slot == h.slot) {
        gQueue.erase(gQueue.begin() + std::ptrdiff_t(i));
        break;
      }
    FreeSlot(h.slot);
    NoteFront();
  }
  h = EventHandle{};
}

VTime NextEventTime() {
  return gClockQueueFront;
}

uint64_t EventsRun() {
  return gEventsRun;
}

InterruptDeliveryFn gInterruptDelivery = nullptr;
bool gInterruptsMayBeDue = true;

void SpendTimeThroughEvents(VTime work) {
  // A request raised outside an event (by a device answering a port access,
  // or by a test) is taken before the time passes.
  TakePendingInterrupts();
  VTime end = gClockNow + work;
  for (;;) {
    VTime next = NextEventTime();
    if (next > end) break;
    // The work left after the event; an interrupt routine run by the event
    // delays the end of this work by its own duration.
    VTime at = std::max(next, gClockNow);
    VTime left = end - at;
    RunOneDue(end);
    TakePendingInterrupts();
    end = gClockNow + left;
  }
  gClockNow = end;
}

// ---- CPU speed model ----------------------------------------------------

// The reference is a 486 at one cycle per reference cycle; the Pentium does
// the same work in about 55% of the cycles, a 386 needs about twice as many.
const CpuModel kCpuModels[] = {
    {"386sx-16", "Intel 386SX at 16 MHz, ISA VGA (a slow PC of 1989)", 16000, 512, 1000},
    {"486dx2-66", "Intel 486DX2 at 66 MHz, VLB VGA (a PC of 1993)", 66667, 256, 180},
    {"pentium-100", "Intel Pentium at 100 MHz, PCI VGA (a mid-1990s PC, the default)", 100000, 140,
     120},
    {"pentium2-300", "Intel Pentium II at 300 MHz, AGP VGA (a fast PC of 1998)", 300000, 110, 60},
};
const int kCpuModelCount = int(sizeof kCpuModels / sizeof kCpuModels[0]);

const CpuModel* FindCpuModel(std::string_view name) {
  for (const CpuModel& m : kCpuModels)
    if (m.name == name) return &m;
  return nullptr;
}

const CpuModel& DefaultCpuModel() {
  return kCpuModels[2];
}
const CpuModel& CurrentCpuModel() {
  return gModel ? *gModel : DefaultCpuModel();
}

uint64_t gChargedWork256 = 0;
uint64_t gPsPerRefCycle256 = 0;

void CpuChargeVideoWords(uint32_t n) {
  gChargedWork256 += uint64_t(n) * CurrentCpuModel().video_word_ns * 1000 * 256;
  if (gChargedWork256 >= kChargeQuantum256) CpuSync();
}

void CpuSync() {
  // Whole picoseconds only; the fraction stays for the next sync.
  uint64_t ps = gChargedWork256 >> 8;
  gChargedWork256 &= 0xFF;
  if (ps) SpendTime(ps);
}

void CpuSyncAndSpend(VTime work) {
  uint64_t ps = gChargedWork256 >> 8;
  gChargedWork256 &= 0xFF;
  SpendTime(ps + work);
}

void ClockReset(const CpuModel& model) {
  gClockNow = 0;
  gEventsRun = 0;
  gSlots.clear();
  gFreeSlot = kNoSlot;
  gQueue.clear();
  NoteFront();
  gModel = &model;
  gChargedWork256 = 0;
  // ps per reference cycle = 1e9 / clock_khz * (cycles per ref cycle).
  gPsPerRefCycle256 = (1'000'000'000ULL * model.ref_cycles_per_256) / model.clock_khz;
}

}  // namespace machine
