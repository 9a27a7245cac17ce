// The one way to start a program on the virtual PC as the hosts run it (the
// window and the recorders, the page, the frame-hash program, the module
// tool, the reference tests): the set-up's machine powered on, the program
// loaded afresh, its parameters set from the set-up, its entry run with the
// host's sink until it ends. DemoShow() is the show itself; a host test or
// a tool may bring a program of its own.
//
// Moving through the show is a seek: the program is loaded afresh and run
// from power-on to the retrace asked for with nothing handed out (the
// machine is told that nobody takes the pictures; the sound is made and
// dropped, since its resamplers must run from the start for it to be
// exact), and from that retrace on the sink gets the pictures and the sound
// of an uninterrupted run, picture for picture and sample for sample. Going back is a seek like
// any other. Natively a sink asks for one while the show runs by throwing
// SeekRequest from OnFrame or Pace; StartShow catches it and starts over.
// The WebAssembly build catches no C++ exceptions: there the sink ends the
// run its own way (the page halts the instance) and the host calls
// StartShow afresh with the retrace to go to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/sink.h"
#include "start/front_end.h"
#include "start/setup_options.h"

namespace host {

// A program as a host runs it: its entry and what the host may read of it.
struct Show {
  void (*entry)() = nullptr;
  // The song position for frames.csv and the digests; nullptr when the
  // program has none.
  SongPosition (*position)() = nullptr;
  // How far the program has come, 0 to 1, for the progress bar; may be
  // nullptr.
  double (*progress)() = nullptr;
  int step_count = 0;  // --step takes 1 to this (0: the program has no steps)
  // Called with the set-up once the program is loaded, before its entry
  // runs: the program's parameters that detection cannot find (the start
  // step, the DAC build, the module to play). nullptr: none.
  void (*prepare)(const Setup& setup) = nullptr;
  // The step that is running (1 to step_count), 0 before the first;
  // nullptr when the program has no steps.
  int (*running_step)() = nullptr;
  // The steps' names (step_count of them, step 1 first): one word each,
  // lower case, as --from takes them ("alien").
  const char* const* step_names = nullptr;
};

// The show: DemoMain, the song position and progress, the timeline's steps;
// its prepare sets StartStep (--step), DacBuild (the machine with a DAC on
// the printer port runs the program built for it, since a DAC cannot be
// detected) and the module to play (Setup::module, else the embedded one).
const Show& DemoShow();

// Thrown by a sink (natively, from OnFrame or Pace) to go to retrace
// `retrace`: StartShow loads the program afresh and goes live there.
struct SeekRequest {
  uint64_t retrace = 0;
};

// A sink that can be moved through the show: it is told where each run goes
// live.
class ShowSink : public machine::Sink {
 public:
  // From here on the run is live at retrace `retrace`: its picture is the
  // next OnFrame, and the sound that follows begins at 48 kHz frame
  // SeekAudioFrame(retrace) of the show. Called once in each run (the
  // first run and every seek), before anything of the live part; what the
  // sink held of an earlier run is stale.
  virtual void OnLive(uint64_t /*retrace*/) {}
};

// Runs `show` on the set-up's machine with `sink` as its host, from
// power-on to the program's exit, and returns its exit code. A sink may end
// the run early by throwing (HostStop, HostError: natively; the WebAssembly
// build catches nothing and ends the run in the sink instead); the sink is
// unset on the way out either way. `prepare`, when given, runs after the
// show's own: a runner's parameters for a program of its own (the module
// tool's runs through a card).
int StartShow(const Show& show, const Setup& setup, machine::Sink& sink,
              const std::function<void()>& prepare = {});

// The same, live from retrace `from` on (0: the whole show), and with
// SeekRequest caught natively: every seek starts the program over and goes
// live at the retrace asked for. Before the live part the sink gets the
// console's characters that no earlier run of this call has passed on (so
// the console is echoed once, seek or not) and, if the program ends before
// `from`, its OnExit; nothing else.
int StartShow(const Show& show, const Setup& setup, ShowSink& sink, uint64_t from);

// Retrace n's virtual time; the first retrace at or after virtual time t.
machine::VTime RetraceTime(uint64_t n);
uint64_t RetraceAt(machine::VTime t);
// Where the sound of a run live from retrace n begins, in 48 kHz frames of
// the show's sound: the frame during which retrace n starts (as
// AudioFramesAt cuts a run's end, so that a clip to retrace n ends right
// before it and one from n goes on without a gap), or, for retrace 0, the
// start of the show at virtual time 0.
uint64_t SeekAudioFrame(uint64_t n);

// Where each step of the show starts in an uninterrupted run on `setup`:
// the first retrace while it runs.
struct StepStart {
  int step = 0;
  std::string name;
  uint64_t retrace = 0;
};
struct Timeline {
  std::vector<StepStart> steps;  // step 1 first; a step that never ran is left out
  uint64_t end_retrace = 0;      // the first retrace after the program ended
  machine::VTime end = 0;        // when it ended
  int exit_code = 0;             // the program's
};
// Runs the show once with nothing handed out (about as long as --headless
// takes) and notes the steps as they start.
Timeline FindTimeline(const Show& show, const Setup& setup);

}  // namespace host
