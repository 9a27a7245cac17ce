// The set-up options, one definition for every program: what machine the
// show runs on and where it starts (--cpu, --no-fpu, --sound and the cards'
// --sb-base, --sb-irq, --sb-dma, --sb-hdma, --gus-base, --time HH:MM:SS,
// --step N). Each option is a row (its name, its value's label, its help
// and the reader of its value); the native programs hand the rows to CLI11
// (cli_options.h), the WebAssembly programs, whose build catches no C++
// exceptions, read argv with ReadOptionRows. The machine's own tables (the
// CPU models, the sound set-ups and what each card allows) decide what is
// accepted; nothing here runs anything.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace host {

// The set-up of a run: the machine, and where the show starts on it.
struct Setup {
  machine::MachineConfig machine;
  bool time_given = false;  // --time (else the window takes the wall clock)
  int step = 1;             // --step
  bool step_given = false;
  // The card options given (bits by machine::SoundResource): a set-up whose
  // card lacks one refuses it.
  uint32_t card_options_given = 0;
  // Not an option: the module the show's sound plays, handed in by a tool
  // (nullptr: the embedded one). The bytes must outlive the run.
  const uint8_t* module = nullptr;
  uint32_t module_size = 0;
};

// One option of a command line.
struct OptionRow {
  std::string name;        // "--sound"
  std::string value_name;  // "NAME"; empty for a flag
  std::string help;
  std::string group;  // the heading it is listed under in --help
  // Takes the option's value (a flag's is empty); returns why it cannot, in
  // a few words ("not a time of day HH:MM:SS"), or nothing.
  std::function<std::string(const std::string& value)> read;
};

// The set-up options, reading into `setup` (which must outlive them).
std::vector<OptionRow> SetupOptionRows(Setup& setup);

// Once every option has been read: the set-up against the machine's cards
// (a port, IRQ or DMA channel the card cannot be set to, two cards on the
// same ports, an option for a card the set-up does not have) and --step
// against the show's steps (step_count 0: the program has none). Returns
// one line naming the option ("--sb-irq 3: the Sound Blaster 16 takes IRQ
// 2, 5, 7 or 10"), or nothing.
std::string FinishSetup(Setup& setup, int step_count);

// Reads argv[1 ..] as a command line of `rows` (--name VALUE, or --name for
// a flag): one line on the first unknown, incomplete or refused option, or
// nothing. For the WebAssembly programs; the native ones parse with CLI11.
std::string ReadOptionRows(const std::vector<OptionRow>& rows, int argc, const char* const* argv);

// The message of a value that `read` refused: "--sb-irq x: not a number".
std::string RefusedValue(const std::string& option, const std::string& value,
                         const std::string& why);

}  // namespace host
