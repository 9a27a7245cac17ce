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

// What a sink takes of what the machine hands out. What nobody takes is not
// made: the machine asks at each vertical retrace and at each of the audio
// bus's ticks, so a sink may change its answer as it goes.
//  - Pictures: a retrace whose index lies before pictures_from still calls
//    OnFrame (with its index and time, for a sink that counts retraces), but
//    the Frame holds no picture (pixels, palette and text are null).
//  - Sound: the output frames whose time lies before sound_from are not
//    handed to OnAudio, and the audio bus runs no resampler for the stretch
//    that leads to none of them. From sound_from on, OnAudio receives the
//    frames from output frame SinkFirstAudioFrame(sound_from) on, in order; the
//    resamplers start again kSinkSoundLead before it, so that a sound taken
//    from a time given ahead has settled by then.
// Everything else (the program, the clock, the devices' state) runs as in a
// run that takes everything, and what is taken is the same as there (a
// sound taken from a later time than 0 may differ from a whole run's in the
// last bit, where a resampler restarted on the way). The default takes
// everything; kTakeNothing takes nothing for the whole run.
struct SinkTakes {
  static constexpr VTime kNeverTime = ~VTime(0);
  static constexpr uint64_t kNeverFrame = ~uint64_t(0);
  VTime sound_from = 0;        // 0: all the sound; kNeverTime: none
  uint64_t pictures_from = 0;  // a retrace index; 0: every picture; kNeverFrame: none
  // The sink takes its sound whenever it comes (a recorder, a file), not as
  // it is heard (a window, a page): the audio bus then resamples in large
  // blocks, on threads of their own where the process may use more than one
  // processor, and hands the sound out up to kSinkBatchDelay of virtual time
  // later; the samples are the same.
  bool batch = false;
  bool TakesSoundAt(VTime t) const { return t >= sound_from; }
  bool TakesPictureOf(uint64_t retrace) const { return retrace >= pictures_from; }
  constexpr bool operator==(const SinkTakes&) const = default;
};

constexpr SinkTakes kTakeEverything{};
constexpr SinkTakes kTakeEverythingInBatches{0, 0, true};
constexpr SinkTakes kTakeNothing{SinkTakes::kNeverTime, SinkTakes::kNeverFrame};

class Sink {
 public:
  virtual ~Sink() = default;
  // What the sink takes (above); asked at each retrace and audio tick.
  virtual SinkTakes Takes() const { return kTakeEverything; }
  // A new picture at each vertical retrace (70.086 Hz in both modes); see
  // SinkTakes for a retrace whose picture the sink does not take.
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
// How much later than as it is heard a sink that takes its sound in batches
// may be handed it, in virtual time.
constexpr VTime kSinkBatchDelay = 320 * kPsPerMs;

// How long before a sink's sound_from the audio bus's resamplers start again.
constexpr VTime kSinkSoundLead = 200 * kPsPerMs;

// The first output frame whose time (k / 48000 s) is not before t.
constexpr uint64_t SinkFirstAudioFrame(VTime t) {
  if (t == 0) return 0;
  if (t == SinkTakes::kNeverTime) return ~uint64_t(0);
  return uint64_t((u128(t - 1) * kSinkAudioRate) / kPsPerSecond) + 1;
}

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
