// The current host sink and machine faults.
#include "machine/host.h"

#include <cstdio>
#include <string>

#include "machine/cpu.h"
#include "machine/machine.h"

namespace machine {

namespace {
// Passes the machine's calls to one replaceable sink, with a built-in default so Host() has a
// target even after SetHost(nullptr), and ends faulted runs by unwinding with ProgramExit.
HostSink gNullHost;
HostSink* gHost = &gNullHost;
}  // namespace

HostSink& Host() {
  return *gHost;
}
void SetHost(HostSink* sink) {
  gHost = sink ? sink : &gNullHost;
}

void MachineFault(std::string_view msg) {
  std::fprintf(stderr, "hazeloop: %.*s\n", int(msg.size()), msg.data());
  Host().OnExit(kExitMachineFault);
  throw ProgramExit{kExitMachineFault};
}

}  // namespace machine
