// The player's reference lines (tests/references/player.txt): the modules
// (the embedded soundtrack and small fixture modules built here with the
// player tests' module builder), the mixer's output formats, and the lines
// of one run, a render through hazeloop-mod's engine in one format or its
// per-tick trace, each as digests per second of sound or per block of
// ticks. Used by hazeloop_player_references (which writes the file) and by
// the test that holds the player against it.
#pragma once

#include <string>
#include <vector>

#include "mod_tool/render.h"

namespace playerref {

// An output format of the mixer, named as the reference lines name it.
struct RefFormat {
  const char* label;  // "16cross-45454"
  modtool::Format format;
  const char* used_by;  // the set-ups of the show that play it, or why it is here
};
extern const RefFormat kFormats[];
extern const int kFormatCount;

// Ticks per block of the trace: a second of the song at 50 ticks a second.
constexpr int kTraceBlockTicks = 50;

// The modules of the references: "embedded", then the fixtures.
std::vector<std::string> ModuleNames();
// What a module is for, in one line.
std::string ModuleAbout(const std::string& name);
// The module's bytes (the fixtures are built here); empty for an unknown name.
modtool::ModuleSource Module(const std::string& name);

// The runs of every module: each format's label, then "trace".
std::vector<std::string> RunNames();

// The reference lines of one run of one module, each starting with
// "MODULE RUN ". Plays on the virtual PC, loading the program afresh.
std::string Lines(const std::string& module, const std::string& run);

// How to look at a run with the module tool, for a failure message.
std::string HowToLook(const std::string& module, const std::string& run);

}  // namespace playerref
