// The machine set-up that the web page's program and the frame-hash program
// take on their command lines: --sound NAME, --cpu NAME, --no-fpu,
// --time CENTISECONDS (the time of day at power-on) and --step N; the run of
// the show on it; and the set-ups whose output the reference files pin.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "machine/machine.h"
#include "machine/sink.h"

namespace host::web {

struct SetupArgs {
  machine::MachineConfig machine;
  int step = 1;       // the timeline step the show starts at
  long frames = 500;  // --frames N (the frame-hash program)
};

// The sound set-ups a machine can have, in the order a chooser lists them:
// the name that --sound takes and the words a chooser shows.
struct SoundSetupName {
  const char* name;
  const char* words;
};
extern const SoundSetupName kSoundSetups[];
extern const int kSoundSetupCount;

// Parses argv[1..]; false with a one-line message in `error` when an
// option is unknown or its value is not one the machine has.
bool ParseSetupArgs(int argc, const char* const* argv, SetupArgs& out, std::string& error);

// Parses options written as one line of words ("--sound gus --step 3").
bool ParseSetupOptions(const std::string& options, SetupArgs& out, std::string& error);

// Runs the show on the set-up with `sink` as its host, from power-on to the
// program's exit; returns the exit code. The set-up's step and its DAC (a
// DAC on the printer port cannot be detected: the machine that has one runs
// the program built for it) are told to the program first.
int RunShow(const SetupArgs& args, machine::Sink& sink);

// A machine set-up of the reference files: its name there (a word that can
// name a test) and its options.
struct ReferenceSetup {
  const char* label;
  const char* options;
};
// Every sound set-up on the default CPU, the Sound Blaster 16 on the other
// CPU models, no coprocessor, and each later step of the timeline.
extern const ReferenceSetup kReferenceSetups[];
extern const int kReferenceSetupCount;
const ReferenceSetup* FindReferenceSetup(const std::string& label);

// Runs a reference set-up under a ShowDigest and hands its reference lines
// to done(), which must end the process (the WebAssembly build cannot
// unwind the program). A run that has not ended after 600 seconds of
// virtual time is stopped there, with no exit code in its lines. With
// `sound`, the host's sound that the lines digest is written there too, as
// raw 16-bit stereo.
[[noreturn]] void RunReferenceSetup(const ReferenceSetup& setup,
                                    const std::function<void(const std::string& lines)>& done,
                                    std::FILE* sound = nullptr);

}  // namespace host::web
