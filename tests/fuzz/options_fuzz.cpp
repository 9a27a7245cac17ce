// Both readers of the set-up options over one command line, and their
// verdicts held against each other and against the machine's tables.
#include "options_fuzz.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "demo/timeline.h"
#include "hazeloop/options.h"
#include "machine/sound_setup.h"
#include "module_fuzz.h"
#include "start/setup_options.h"

namespace fuzz {

namespace {

// Compares field by field, so an option whose field is not listed here could be read in two ways
// unnoticed; a new set-up field needs its own comparison.
bool SameSetup(const host::Setup& a, const host::Setup& b) {
  const machine::MachineConfig &x = a.machine, &y = b.machine;
  return x.cpu == y.cpu && x.fpu == y.fpu && x.time_of_day_cs == y.time_of_day_cs &&
         x.sound.name == y.sound.name && x.sound.sb_base == y.sound.sb_base &&
         x.sound.sb_irq == y.sound.sb_irq && x.sound.sb_dma == y.sound.sb_dma &&
         x.sound.sb_hdma == y.sound.sb_hdma && x.sound.gus_base == y.sound.gus_base &&
         a.step == b.step && a.step_given == b.step_given && a.time_given == b.time_given;
}

// Whether both readers can read `args` as written: set-up options only,
// each with its value, none that CLI11 would read another way.
bool BothCanRead(const std::vector<std::string>& args) {
  host::Setup scratch;
  const std::vector<host::OptionRow> rows = host::SetupOptionRows(scratch);
  for (size_t i = 0; i < args.size(); ++i) {
    const host::OptionRow* row = nullptr;
    for (const host::OptionRow& r : rows)
      if (r.name == args[i]) row = &r;
    // The argument must equal a row's name in full, so "--sound=lpt" already makes the line one
    // that is not compared.
    if (!row) return false;
    if (row->value_name.empty()) continue;
    // This step moves onto the value, and the loop's own step then moves to the next name. A name
    // at the end without its value stops here.
    if (++i == args.size()) return false;
    const std::string& v = args[i];
    if (v.empty() || v[0] == '-' || v.find('=') != std::string::npos) return false;
  }
  return true;
}

}  // namespace

bool FuzzOptions(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"hazeloop"};
  std::string arg;
  // args already holds the program's name, so the bound lets it grow to 25 entries: the name and
  // 24 arguments.
  for (size_t i = 0; i < size && int(args.size()) <= kMaxArguments; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += char(data[i]);
    }
  }
  // The last argument has no NUL after it and is added here. Empty input therefore gives one empty
  // argument, not none.
  if (int(args.size()) <= kMaxArguments) args.push_back(arg);
  // These pointers reach into the strings of args, which must stay unchanged while argv is in use.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  const int argc = int(argv.size());

  host::Options cli;
  std::ostringstream out, err;
  const host::ParseOutcome parsed =
      host::ParseOptions(argc, argv.data(), cli, out, err, host::DemoShow());
  Check(parsed.exit_code == 0 || parsed.exit_code == 64, "parser's exit code");
  // An end without a run but with exit code 0 is not held to the one-line form. In the check, the
  // first newline has to be the last character.
  if (!parsed.run && parsed.exit_code == 64) {
    const std::string e = err.str();
    Check(e.rfind("hazeloop: ", 0) == 0 && e.find('\n') == e.size() - 1, "one line on an error");
  }
  if (parsed.run) {
    Check(!machine::CheckSoundSetup(cli.machine.sound), "a set-up no PC can have");
    Check(host::FinishSetup(cli, kShowSteps).empty(), "a set-up FinishSetup refuses");
    Check(cli.window_scale >= 1 && cli.window_scale <= 8 && cli.scale >= 1 && cli.scale <= 8,
          "a scale out of range");
  }

  host::Setup rows_setup;
  std::string refused = host::ReadOptionRows(host::SetupOptionRows(rows_setup), argc, argv.data());
  // Runs only when the rows were read, so refused keeps the first message; empty means that both
  // steps took the line.
  if (refused.empty()) refused = host::FinishSetup(rows_setup, kShowSteps);
  if (refused.empty()) Check(!machine::CheckSoundSetup(rows_setup.machine.sound), "rows' set-up");

  const std::vector<std::string> given(args.begin() + 1, args.end());
  if (BothCanRead(given)) {
    const bool cli_took = parsed.run;
    const bool rows_took = refused.empty();
    if (cli_took != rows_took) {
      // Check takes a single fixed text, so both verdicts and their messages are printed before it
      // aborts.
      std::fprintf(stderr, "options fuzz: CLI11 %s, the rows %s (%s%s)\n",
                   cli_took ? "took it" : "refused it", rows_took ? "took it" : "refused it",
                   err.str().c_str(), refused.c_str());
      Check(false, "the readers disagree");
    }
    if (cli_took) Check(SameSetup(cli, rows_setup), "the readers read different set-ups");
  }
  return parsed.run;
}

}  // namespace fuzz
