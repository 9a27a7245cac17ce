// libFuzzer's entry: the module player's fuzz target.
#include <cstddef>
#include <cstdint>

#include "module_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzModule(data, size);
  return 0;
}
