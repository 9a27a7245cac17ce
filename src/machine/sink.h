// What the virtual PC hands to the world outside and takes from it. A front
// end (window, recorder, browser, test) implements Sink; the machine
// calls it from the one thread that runs the program. The machine never
// reads a wall clock: what the host knows of real time reaches it only
// through Pace, which may block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "machine/types.h"

namespace machine {

// One picture of the display, taken at the start of a vertical retrace. The
// pointers are valid during the call that hands the frame over: a sink that
// keeps the picture copies it.
struct Frame {
  uint64_t index = 0;                // retraces since power-on, from 0
  VTime time = 0;                    // virtual time of the retrace start
  uint8_t mode = 0;                  // video mode: 13h graphics or 03h text
  const uint8_t* pixels = nullptr;   // mode 13h: 64000 palette indices
  const uint8_t* palette = nullptr;  // 256 x (r, g, b), 6 bits each
  const uint8_t* text = nullptr;     // mode 03h: 80x25 (character, attribute) pairs
};

class Sink {
 public:
  virtual ~Sink() = default;
  // A new picture at each vertical retrace (70.086 Hz in both modes).
  virtual void OnFrame(const Frame&) {}
  // A character written to the console (the text screen), in program order.
  virtual void OnConsole(char) {}
  // Sound: interleaved stereo 16-bit frames at kSinkAudioRate, in order,
  // from virtual time 0 on.
  virtual void OnAudio(const int16_t*, size_t /*frames*/) {}
  // Called at each vertical retrace after OnFrame; a real-time front end
  // blocks here until real time has caught up with `now`.
  virtual void Pace(VTime /*now*/) {}
  // The program ends with this exit code. A front end that cannot unwind the
  // program's stack may end it here and never return; otherwise the machine
  // unwinds to MachineRun.
  virtual void OnExit(int /*code*/) {}
};

constexpr uint32_t kSinkAudioRate = 48000;

Sink& CurrentSink();
void SetSink(Sink* sink);  // nullptr: a sink that discards everything

// Thrown to unwind the program's stack at its end (DOS's terminate, or a
// machine fault); MachineRun catches it.
struct ProgramExit {
  int code;
};

// The exit code of a run that the machine ended on a fault (a jump to an
// address where no code was registered, ...).
constexpr int kExitMachineFault = 70;

// Ends the run at once with kExitMachineFault after writing msg to stderr.
[[noreturn]] void MachineFault(std::string_view msg);

}  // namespace machine
