// libFuzzer's entry for each fuzz target: the build names the entry
// (HAZELOOP_FUZZ_ENTRY: fuzz::FuzzModule, fuzz::FuzzSound, fuzz::FuzzOptions,
// fuzz::FuzzModtool or fuzz::FuzzRecorder) and the longest input it takes unless -max_len says
// otherwise (HAZELOOP_FUZZ_MAX_LEN: the largest module the loader reads in
// full, for the module targets).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "modtool_fuzz.h"
#include "module_fuzz.h"
#include "options_fuzz.h"
#include "recorder_fuzz.h"
#include "sound_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return 0;
  static std::string limit = "-max_len=" + std::to_string(HAZELOOP_FUZZ_MAX_LEN);
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, limit.data());
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HAZELOOP_FUZZ_ENTRY(data, size);
  return 0;
}
