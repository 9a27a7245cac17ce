// The registry of the program's globals and their bytes at load.
#include "machine/program_data.h"

#include <cstring>
#include <string_view>

namespace machine {

namespace {

// Filled at static initialisation, in whatever order the files run theirs.
std::vector<ProgramDataEntry>& Entries() {
  // Built on the first call, so a registration from another file finds a live vector even before
  // this file's own statics are initialised.
  static std::vector<ProgramDataEntry> entries;
  return entries;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool ProgramDataAdd(const char* file, const char* names,
                    std::initializer_list<ProgramDataGlobal> globals) {
  std::string_view rest = names;
  for (const ProgramDataGlobal& g : globals) {
    const size_t comma = rest.find(',');
    // Names pair with globals by position. "SbIrq, gSavedVector" yields "SbIrq", then "
    // gSavedVector", whose leading space is trimmed; with no comma left, substr takes the whole
    // rest.
    const std::string_view name = Trimmed(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const auto* bytes = static_cast<const unsigned char*>(g.address);
    // Copies the bytes as they are now, so this must run before anything changes the global.
    Entries().push_back(ProgramDataEntry{file, std::string(name), g.address,
                                         std::vector<unsigned char>(bytes, bytes + g.size)});
  }
  // The result gives PROGRAM_DATA a value to initialise its flag with, which is what makes the
  // registration run.
  return true;
}

void ProgramDataRestore() {
  for (const ProgramDataEntry& e : Entries())
    std::memcpy(e.address, e.initial.data(), e.initial.size());
}

const std::vector<ProgramDataEntry>& ProgramDataEntries() {
  return Entries();
}

}  // namespace machine
