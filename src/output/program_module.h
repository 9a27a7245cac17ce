// A module of the program's own (a shared object it opens with dlopen only
// when a run needs it): looked for beside the program, as in the build
// folder, then where `cmake --install` puts it. Depends on the dynamic
// loader.
#pragma once

#include <string>

namespace host {

// The folder of the running program ("." where it cannot be read).
std::string ProgramFolder();

// Opens `name` beside the program, else in the installed modules' folder;
// the handle is never closed. Throws HostError(exit_code) with `what` and
// the loader's reasons when neither opens.
void* OpenProgramModule(const char* name, const char* what, int exit_code);

}  // namespace host
