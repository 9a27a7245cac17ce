// The one way to start a program on the virtual PC as the hosts run it (the
// window and the recorders, the page, the frame-hash program, the module
// tool, the reference tests): the set-up's machine powered on, the program
// loaded afresh, its parameters set from the set-up, its entry run with the
// host's sink until it ends. DemoShow() is the show itself; a host test or
// a tool may bring a program of its own.
#pragma once

#include <functional>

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
};

// The show: DemoMain, the song position and progress, the timeline's steps;
// its prepare sets StartStep (--step), DacBuild (the machine with a DAC on
// the printer port runs the program built for it, since a DAC cannot be
// detected) and the module to play (Setup::module, else the embedded one).
const Show& DemoShow();

// Runs `show` on the set-up's machine with `sink` as its host, from
// power-on to the program's exit, and returns its exit code. A sink may end
// the run early by throwing (HostStop, HostError: natively; the WebAssembly
// build catches nothing and ends the run in the sink instead); the sink is
// unset on the way out either way. `prepare`, when given, runs after the
// show's own: a runner's parameters for a program of its own (the module
// tool's runs through a card).
int StartShow(const Show& show, const Setup& setup, machine::Sink& sink,
              const std::function<void()>& prepare = {});

}  // namespace host
