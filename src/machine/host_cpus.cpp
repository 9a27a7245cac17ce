// The process's usable processors, from its affinity mask.
#include "machine/host_cpus.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sched.h>
#endif

#include <thread>

namespace machine {

unsigned HostCpusUsable() {
#if defined(__EMSCRIPTEN__)
  return 1;
#else
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    // A failed call or an empty mask falls through to the library's count below.
    if (n > 0) return unsigned(n);
  }
#endif
  // hardware_concurrency may return 0 when it cannot tell, which becomes 1 here.
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
#endif
}

}  // namespace machine
