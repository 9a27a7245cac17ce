// Opening the program's own modules with dlopen.
#include "output/program_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "output/errors.h"

namespace host {

std::string ProgramFolder() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the count it returns.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  const std::string p(path, size_t(n));
  const size_t slash = p.rfind('/');
  // A program at /opt/bin/tool gives "/opt/bin"; one directly under the root gives "", which still
  // makes a valid "/name" below.
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

void* OpenProgramModule(const char* name, const char* what, int exit_code) {
  const std::string folder = ProgramFolder();
  std::string errors;
  for (const std::string& path :
       {folder + "/" + name, folder + "/" HAZELOOP_INSTALLED_MODULE_DIR "/" + name}) {
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    errors += errors.empty() ? "" : "; ";
    // Read before the next dlopen, whose own failure would replace this reason.
    errors += dlerror();
  }
  throw HostError(exit_code, std::string("cannot load ") + what + ": " + errors);
}

}  // namespace host
