// Interrupt flag, code addresses, the vector table and interrupt delivery.
#include "machine/cpu.h"

#include <cstdio>
#include <string>
#include <unordered_map>

#include "machine/clock.h"
#include "machine/devices/pic.h"
#include "machine/memory.h"
#include "machine/sink.h"

namespace machine {

namespace {

// Maps real-mode addresses to native functions and runs them for far calls, software interrupts
// and hardware interrupts. Each of these looks its target up in gCode by linear address; the
// interrupts first read that target from the vector table. gIF decides whether hardware requests
// are taken, and it is clear when an interrupt's routine starts. CpuReset empties both maps, so
// code has to be registered after it.
struct CodeEntry {
  FarProc proc = nullptr;
  ServiceProc service = nullptr;
  std::string name;
};

// The program's code segment: registered procedures get 16 bytes each.
constexpr uint16_t kProgramCodeSeg = 0x0800;

std::unordered_map<uint32_t, CodeEntry> gCode;
// The entry each vector led to last (an entry of gCode stays where it is
// until gCode is cleared), so that an interrupt finds its routine without a
// search while the vector holds the same address.
struct VectorCache {
  uint32_t linear = ~0u;
  const CodeEntry* entry = nullptr;
};
VectorCache gVectorCache[256];
std::unordered_map<FarProc, FarPtr> gProcAddress;
uint16_t gNextProgramOffset = 0x0010;
bool gIF = false;
uint64_t gInterrupts = 0;

[[noreturn]] void Fault(FarPtr p) {
  char msg[96];
  std::snprintf(msg, sizeof msg, "machine fault: jump to %04X:%04X, where there is no code", p.seg,
                p.off);
  MachineFault(msg);
}

const CodeEntry& Lookup(FarPtr p) {
  auto it = gCode.find(p.linear());
  if (it == gCode.end()) Fault(p);
  return it->second;
}

const CodeEntry& LookupVector(uint8_t vector) {
  const FarPtr p = GetIvtEntry(vector);
  VectorCache& c = gVectorCache[vector];
  if (c.linear != p.linear()) {
    c.entry = &Lookup(p);
    c.linear = p.linear();
  }
  return *c.entry;
}

void Run(const CodeEntry& e, Registers& r) {
  if (e.service)
    e.service(r);
  else
    e.proc();
}

}  // namespace

FarPtr RegisterFarProc(FarProc fn, std::string_view name) {
  auto it = gProcAddress.find(fn);
  // A repeated registration keeps the first address and ignores the new name.
  if (it != gProcAddress.end()) return it->second;
  FarPtr p{gNextProgramOffset, kProgramCodeSeg};
  gNextProgramOffset = uint16_t(gNextProgramOffset + 16);
  gCode[p.linear()] = CodeEntry{fn, nullptr, std::string(name)};
  gProcAddress[fn] = p;
  return p;
}

void RegisterRomService(FarPtr at, ServiceProc fn, std::string_view name) {
  gCode[at.linear()] = CodeEntry{nullptr, fn, std::string(name)};
}

std::string_view CodeName(FarPtr p) {
  auto it = gCode.find(p.linear());
  return it == gCode.end() ? std::string_view{} : std::string_view(it->second.name);
}

void CallFar(FarPtr p) {
  Registers r;
  Run(Lookup(p), r);
}

void CallInterruptRoutine(FarPtr p) {
  // Unlike Intr, this leaves the flag as it is on entry and takes no pending request after
  // restoring it.
  bool saved = gIF;
  Registers r;
  Run(Lookup(p), r);
  gIF = saved;
}

void Intr(uint8_t vector, Registers& r) {
  const CodeEntry& e = Lookup(GetIvtEntry(vector));
  bool saved = gIF;
  gIF = false;  // INT clears IF; IRET restores it
  Run(e, r);
  gIF = saved;
  // A request that came in while the service ran is taken right after IRET.
  if (gIF) DeliverInterrupts();
}

FarPtr GetIvtEntry(uint8_t vector) {
  // An entry is four bytes, so vector 08h is read from 0000:0020h.
  return PeekFar(0, uint16_t(vector * 4));
}
void SetIvtEntry(uint8_t vector, FarPtr p) {
  PokeFar(0, uint16_t(vector * 4), p);
}

void DisableInterrupts() {
  gIF = false;
}

void EnableInterrupts() {
  gIF = true;
  DeliverInterrupts();
}

bool InterruptsEnabled() {
  return gIF;
}

namespace {

// Takes the requests the controllers present while interrupts are on. The
// may-be-due flag is up whenever the controllers would present one (they
// raise it when a request, a mask or an end of interrupt leaves one), so
// with it down there is nothing to acknowledge.
[[gnu::noinline]] void DeliverPresented() {
  while (gIF && gInterruptsMayBeDue) {
    int vector = PicAcknowledge();
    if (vector < 0) {
      gInterruptsMayBeDue = false;
      return;
    }
    ++gInterrupts;
    // Nothing else waiting: the ports and the time the routine passes take
    // their short way until a request, a mask or an end of interrupt.
    if (!PicPresenting()) gInterruptsMayBeDue = false;
    gIF = false;
    Registers r;
    Run(LookupVector(uint8_t(vector)), r);
    gIF = true;  // IRET
    CpuCharge(kCostInterrupt);
  }
}

}  // namespace

// Asked after every access and event and whenever interrupts come on, most
// often with interrupts off (in an interrupt routine) or nothing waiting:
// those ways return before the loop's set-up.
void DeliverInterrupts() {
  if (gIF && gInterruptsMayBeDue) DeliverPresented();
}

uint64_t InterruptCount() {
  return gInterrupts;
}

void CpuReset() {
  gInterruptDelivery = DeliverInterrupts;
  gCode.clear();
  for (VectorCache& c : gVectorCache) c = VectorCache{};
  gProcAddress.clear();
  gNextProgramOffset = 0x0010;
  gIF = false;
  gInterrupts = 0;
}

}  // namespace machine
