// The current host sink and machine faults.
#include "machine/sink.h"

#include <cstdio>

namespace machine {

namespace {
Sink gNullHost;
Sink* gHost = &gNullHost;
}  // namespace

Sink& CurrentSink() {
  return *gHost;
}
void SetSink(Sink* sink) {
  gHost = sink ? sink : &gNullHost;
}

void MachineFault(std::string_view msg) {
  std::fprintf(stderr, "hazeloop: %.*s\n", int(msg.size()), msg.data());
  CurrentSink().OnExit(kExitMachineFault);
  throw ProgramExit{kExitMachineFault};
}

}  // namespace machine
