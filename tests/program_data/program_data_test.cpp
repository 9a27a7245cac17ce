// The load of the program: every writable global of the show's code (the
// objects of src/demo, src/gfx, src/player, src/sound and the run-time's
// src/machine/runtime.cpp, as objdump lists their symbols) and of the module
// tool's programs on the virtual PC (src/mod_tool/device) is registered with
// PROGRAM_DATA, and the load gives the globals the values of their
// definitions back whatever a run left in them.
#include "machine/program_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_main.h"
#include "gfx/stars.h"
#include "machine/machine.h"
#include "machine/runtime.h"
#include "mod_tool/device/program.h"
#include "player/mixer.h"
#include "player/playback.h"
#include "player/player.h"
#include "player/song.h"
#include "sound/gus_driver.h"
#include "sound/sb_driver.h"

namespace {

// A source file by its place under src/ ("sound/sb_driver.cpp"), from its path or
// from its object's ("...CMakeFiles/hazeloop_show.dir/src/sound/sb_driver.cpp.o",
// ".../src/mod_tool/CMakeFiles/hazeloop_mod_device.dir/device/run.cpp.o").
std::string SourceOf(const std::string& path) {
  std::string rooted = "/" + path;
  const size_t cmake = rooted.find("/CMakeFiles/");
  const size_t dir = cmake == std::string::npos ? cmake : rooted.find(".dir/", cmake);
  if (dir != std::string::npos) rooted.erase(cmake, dir + 4 - cmake);
  const size_t src = rooted.rfind("/src/");
  std::string source = src == std::string::npos ? path : rooted.substr(src + 5);
  const size_t cpp = source.rfind(".cpp");
  if (cpp != std::string::npos) source.resize(cpp + 4);
  return source;
}

// The programs' sources: the show's and the module tool's on the virtual PC.
bool IsProgramSource(const std::string& source) {
  for (const char* area : {"demo/", "gfx/", "player/", "sound/", "mod_tool/device/"})
    if (source.starts_with(area)) return true;
  return source == "machine/runtime.cpp";
}

// Sections a program writes: initialised and zeroed data, thread-local
// data, common symbols; not the relocated read-only data.
bool IsWritable(const std::string& section) {
  if (section.starts_with(".data.rel.ro")) return false;
  for (const char* s : {".data", ".bss", ".tdata", ".tbss"})
    if (section == s || section.starts_with(std::string(s) + ".")) return true;
  return section == "*COM*";
}

// What the compiler and the sanitizers add (reserved names), and the flags
// that PROGRAM_DATA defines for its registrations.
bool IsNotTheProgramsOwn(const std::string& name) {
  return name.starts_with("__") || name.starts_with(".") || name.starts_with("DW.ref.") ||
         name.starts_with("gProgramDataAdded");
}

// The name without its namespaces. A function's static ("F(int)::x", and
// its "guard variable for ...") keeps its whole name: no registration can
// match it.
std::string Unqualified(std::string name) {
  const std::string anonymous = "(anonymous namespace)::";
  for (size_t at; (at = name.find(anonymous)) != std::string::npos;)
    name.erase(at, anonymous.size());
  if (name.find('(') != std::string::npos) return name;
  const size_t colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

struct Symbol {
  std::string source, name;
};

// The writable data objects of one object file, from `objdump -t -C`:
//   0000000000000004 l     O .bss	0000000000000001 (anonymous namespace)::gPendingScan
std::vector<Symbol> WritableData(const std::string& object, std::string& error) {
  std::vector<Symbol> out;
  const std::string command = std::string(HAZELOOP_OBJDUMP) + " -t -C '" + object + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    error = "cannot run " + command;
    return out;
  }
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t tab = text.find('\t');
    if (tab == std::string::npos) continue;
    std::istringstream head(text.substr(0, tab));
    std::vector<std::string> fields;
    for (std::string f; head >> f;) fields.push_back(f);
    if (fields.size() < 3) continue;
    bool is_object = false;
    for (size_t i = 1; i + 1 < fields.size(); ++i) is_object |= fields[i] == "O";
    if (!is_object || !IsWritable(fields.back())) continue;
    std::string name = text.substr(tab + 1);
    name.erase(0, std::min(name.find(' '), name.size()) + 1);  // the size
    for (const char* visibility : {".hidden ", ".protected ", ".internal "})
      if (name.starts_with(visibility)) name.erase(0, std::strlen(visibility));
    if (!IsNotTheProgramsOwn(name)) out.push_back(Symbol{SourceOf(object), name});
  }
  if (pclose(pipe) != 0) error = command + " failed";
  return out;
}

TEST(ProgramData, EveryWritableGlobalOfTheProgramsIsRegistered) {
  std::ifstream list(HAZELOOP_PROGRAM_OBJECTS);
  ASSERT_TRUE(list) << HAZELOOP_PROGRAM_OBJECTS;
  std::set<std::string> registered;
  for (const machine::ProgramDataEntry& e : machine::ProgramDataEntries())
    registered.insert(SourceOf(e.file) + ": " + Unqualified(e.name));

  std::vector<std::string> missing;
  std::set<std::string> seen;
  int objects = 0;
  for (std::string object; std::getline(list, object);) {
    if (object.empty() || !IsProgramSource(SourceOf(object))) continue;
    ++objects;
    std::string error;
    for (const Symbol& s : WritableData(object, error)) {
      const std::string key = s.source + ": " + Unqualified(s.name);
      seen.insert(key);
      if (!registered.count(key)) missing.push_back(s.source + ": " + s.name);
    }
    ASSERT_TRUE(error.empty()) << error;
  }
  EXPECT_GE(objects, 20);
  // The reading of the symbols works: a known global of each kind is seen.
  EXPECT_TRUE(seen.count("sound/sb_driver.cpp: SbPorts"));
  EXPECT_TRUE(seen.count("machine/runtime.cpp: gPendingScan"));
  EXPECT_TRUE(seen.count("mod_tool/device/core_program.cpp: gTimerTempo"));
  EXPECT_TRUE(seen.count("mod_tool/device/program.cpp: gDeviceRun"));
  std::string names;
  for (const std::string& m : missing) names += "\n  " + m;
  EXPECT_TRUE(missing.empty())
      << "globals of the programs that no PROGRAM_DATA registers (a function's "
         "state that outlives a call belongs at file scope):"
      << names;
}

TEST(ProgramData, TheLoadGivesEveryGlobalTheValueOfItsDefinition) {
  // Whatever a run left: every registered byte overwritten.
  for (const machine::ProgramDataEntry& e : machine::ProgramDataEntries())
    std::memset(e.address, 0x5A, e.initial.size());
  machine::ProgramLoad(machine::MachineConfig{});
  EXPECT_EQ(SbPorts.base, 0x210);
  EXPECT_EQ(SbPorts.read_status, 0x21E);
  EXPECT_EQ(DspMajor, 0);
  EXPECT_EQ(GusPorts.base, 0x210);
  EXPECT_EQ(GusVoices, 14);
  EXPECT_EQ(GusRate, 44100);
  EXPECT_EQ(StartStep, 1);
  EXPECT_EQ(StarCentreX, 160);
  EXPECT_EQ(Stars[0].z, 0);
  EXPECT_EQ(RandSeed, 0u);
  EXPECT_EQ(Device, 0);
  EXPECT_EQ(DacBuild, 0);
  EXPECT_EQ(TickBusy, 0);
  EXPECT_EQ(Converter, Convert8Mono);
  EXPECT_EQ(PlayerSong, &Song);
  EXPECT_EQ(Song.SongLength, 0);
  EXPECT_TRUE(Song.Samples == nullptr);
  EXPECT_EQ(SongOrder(), 0);
  EXPECT_EQ(modtool::gDeviceRun.run, nullptr);
  EXPECT_EQ(modtool::gDeviceRun.stats, nullptr);
}

TEST(ProgramData, MachineRunPreparesTheProgramAfterItsLoad) {
  // The runner's parameters survive the load and reach the entry.
  static int seen_step;
  seen_step = 0;
  StartStep = 3;  // left by an earlier run; the load puts 1 back
  EXPECT_EQ(machine::MachineRun(machine::MachineConfig{}, [] { seen_step = StartStep; }), 0);
  EXPECT_EQ(seen_step, 1);
  EXPECT_EQ(machine::MachineRun(
                machine::MachineConfig{}, [] { seen_step = StartStep; }, [] { StartStep = 9; }),
            0);
  EXPECT_EQ(seen_step, 9);
}

}  // namespace
