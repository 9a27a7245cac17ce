// The virtual PC's one clock: virtual time, the event scheduler that devices
// use, and the CPU speed model that charges the program's work to the clock.
// Depends on nothing: the CPU installs the delivery of interrupts that time
// passing runs.
//
// Time advances only when the running code reaches a sync point (a port
// access, the retrace wait, the calibrated delay, the keyboard test) or when
// the work charged with CpuCharge passes a small quantum. While time advances,
// every device event that falls due runs at its own time, in time order, and
// an interrupt it raises is delivered at once if the CPU accepts it.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/types.h"

namespace machine {

// ---- Virtual time -------------------------------------------------------

// The clock's time (only the clock moves it); read it with Now().
extern VTime gClockNow;
inline VTime Now() {
  return gClockNow;
}

// ---- Event scheduler ----------------------------------------------------

using EventFn = void (*)(void* ctx);

struct EventHandle {
  uint32_t slot = 0;
  uint32_t generation = 0;
  bool valid() const { return generation != 0; }
};

// Runs fn(ctx) when virtual time reaches t (at once, at the next advance, if
// t is already past). Events due at the same time run in scheduling order.
EventHandle ScheduleAt(VTime t, EventFn fn, void* ctx);
// Cancels a scheduled event; a handle that has already run or been cancelled
// is ignored. The handle is cleared.
void Cancel(EventHandle& h);
bool IsScheduled(const EventHandle& h);
// Time of the earliest scheduled event, or UINT64_MAX.
VTime NextEventTime();
// Events run since reset (idle-loop detection: whether anything ran between
// two polls).
uint64_t EventsRun();

// Spends `work` of CPU time: the clock moves on by that much, and every event
// that falls due on the way runs at its time, with any interrupt it raises
// delivered there (the interrupt routine's own time is added on top).
inline void SpendTime(VTime work);
void SpendTimeThroughEvents(VTime work);  // SpendTime's way when something may run

// ---- Interrupts as time passes ------------------------------------------

// The delivery of pending hardware interrupts, which the CPU installs at its
// reset (cpu.cpp): time passing runs it before the time passes and after
// every event, the port bus after every access. The clock knows no more of
// the CPU than this; before the CPU's reset nothing is delivered.
using InterruptDeliveryFn = void (*)();
extern InterruptDeliveryFn gInterruptDelivery;
// Whether the delivery may find something to deliver: the interrupt
// controller raises it whenever a change (a request, a mask or an end of
// interrupt) leaves a request that it would present, the delivery lowers it
// once it has taken the last such request or finds none. Time passes
// through here at every port access.
extern bool gInterruptsMayBeDue;
inline void InterruptsMayBeDue() {
  gInterruptsMayBeDue = true;
}
inline void TakePendingInterrupts() {
  if (gInterruptsMayBeDue && gInterruptDelivery) gInterruptDelivery();
}

// The clock's own state, for SpendTime's short way: the time now, and the
// time of the next event (UINT64_MAX when none is scheduled).
extern VTime gClockQueueFront;

// Time passes through here at every port access: most often nothing is due
// on the way and no interrupt is waiting.
inline void SpendTime(VTime work) {
  if (!gInterruptsMayBeDue && gClockNow + work < gClockQueueFront) {
    gClockNow += work;
    return;
  }
  SpendTimeThroughEvents(work);
}

// ---- CPU speed model ----------------------------------------------------

// Costs are counted in cycles of the reference CPU, an Intel 486 running
// code of that era; a model converts them into time.
struct CpuModel {
  std::string_view name;
  std::string_view description;
  uint32_t clock_khz;           // core clock
  uint32_t ref_cycles_per_256;  // cycles this CPU needs per 256 reference cycles
  uint32_t video_word_ns;       // one 16-bit store to (or load from) VGA memory
};

extern const CpuModel kCpuModels[];
extern const int kCpuModelCount;
const CpuModel* FindCpuModel(std::string_view name);
const CpuModel& DefaultCpuModel();
const CpuModel& CurrentCpuModel();

// Turns the charged work into time now (a sync point).
void CpuSync();
// The same, and then `work` more, as one pass of time (a port access: the
// code before it, then its bus cycle).
void CpuSyncAndSpend(VTime work);

// The work charged but not yet turned into time, in 1/256 ps, and the
// current model's picoseconds per reference cycle, times 256 (clock.cpp).
// The charge is inline: the show charges every pixel call and random number.
extern uint64_t gChargedWork256;
extern uint64_t gPsPerRefCycle256;
// Charged work is turned into time once it passes this much (a fraction of
// the fastest interrupt period the drivers use, about 41 us).
constexpr uint64_t kChargeQuantum256 = 5 * kPsPerUs * 256;

// Charges work of the running code (foreground or interrupt routine).
inline void CpuCharge(uint32_t ref_cycles) {
  gChargedWork256 += uint64_t(ref_cycles) * gPsPerRefCycle256;
  if (gChargedWork256 >= kChargeQuantum256) CpuSync();
}
// Charges n 16-bit transfers to or from VGA memory (bus time, not CPU time).
void CpuChargeVideoWords(uint32_t n);

// Reference costs of common operations, in reference cycles.
constexpr uint32_t kCostIoAccessNs = 1000;  // one ISA bus I/O cycle, in ns
constexpr uint32_t kCostInterrupt = 100;    // INT/IRET and register saves

// ---- Reset (machine.cpp) --------------------------------------------------

void ClockReset(const CpuModel& model);

}  // namespace machine
