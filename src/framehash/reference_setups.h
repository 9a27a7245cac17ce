// The machine set-ups whose output the reference files pin
// (tests/references/show.txt), and the run of one under a ShowDigest: the
// lines of hazeloop-framehash --setup NAME, natively and as WebAssembly.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace host::web {

// A machine set-up of the reference files: its name there (a word that can
// name a test) and its options (the set-up options of every program).
struct ReferenceSetup {
  const char* label;
  const char* options;
};
// Every sound set-up on the default CPU, the Sound Blaster 16 on the other
// CPU models, no coprocessor, and each later step of the timeline.
extern const ReferenceSetup kReferenceSetups[];
extern const int kReferenceSetupCount;
const ReferenceSetup* FindReferenceSetup(const std::string& label);

// Runs a reference set-up of the show from power-on under a ShowDigest and
// hands its reference lines to done() when the run is over: at the
// program's exit, or after 600 seconds of virtual time with the program
// still running (no exit code in its lines). Natively the run then returns;
// the WebAssembly build cannot unwind the program, so there done() must end
// the process. With `sound`, the host's sound that the lines digest is
// written there too, as raw 16-bit stereo.
void RunReferenceSetup(const ReferenceSetup& setup,
                       const std::function<void(const std::string& lines)>& done,
                       std::FILE* sound = nullptr);

}  // namespace host::web
