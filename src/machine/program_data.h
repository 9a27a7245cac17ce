// The program's data: every global of the show's code (and the run-time's
// own program-side state), each registered once beside its definition with
// the bytes it holds when the executable is loaded, so that loading the
// program gives every one of them that value back, as DOS loading a fresh
// copy of the executable would (ProgramLoad in machine.h). Depends on
// nothing else.
//
//   uint8_t SbIrq = 0;
//   FarPtr gSavedVector;
//   PROGRAM_DATA(SbIrq, gSavedVector);
//
// A global holds plain data (no owned memory); its bytes are taken when the
// registration runs at static initialisation, after the definitions above it
// in its file. Function-local statics cannot be registered: a procedure's
// state that outlives a call is a global of its file. tests/program_data
// reads the symbols of the built objects and names any writable one that is
// not registered.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace machine {

struct ProgramDataEntry {
  std::string file;  // the source file that defines it, as compiled
  std::string name;
  void* address;
  std::vector<unsigned char> initial;  // its bytes at load
};

struct ProgramDataGlobal {
  void* address;
  size_t size;
};

// Records globals with their bytes now; `names` is their list as written,
// separated by commas. Returns true.
bool ProgramDataAdd(const char* file, const char* names,
                    std::initializer_list<ProgramDataGlobal> globals);

template <class... T>
bool ProgramDataAddAll(const char* file, const char* names, T&... globals) {
  static_assert((std::is_trivially_destructible_v<T> && ...),
                "a global of the program holds plain data: its bytes are all of it");
  return ProgramDataAdd(file, names, {ProgramDataGlobal{std::addressof(globals), sizeof(T)}...});
}

// Every registered global back to its bytes at load.
void ProgramDataRestore();

const std::vector<ProgramDataEntry>& ProgramDataEntries();

}  // namespace machine

#define PROGRAM_DATA_JOIN_(a, b) a##b
#define PROGRAM_DATA_JOIN(a, b) PROGRAM_DATA_JOIN_(a, b)
// Registers the globals named; written once per group of definitions, at
// namespace scope after them. The flag it defines is the registration's own.
#define PROGRAM_DATA(...)                                                             \
  [[maybe_unused]] static const bool PROGRAM_DATA_JOIN(gProgramDataAdded, __LINE__) = \
      ::machine::ProgramDataAddAll(__FILE__, #__VA_ARGS__, __VA_ARGS__)
