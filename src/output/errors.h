// How the host reports its own failures and ends a run early. Both travel as
// exceptions from inside a sink's callback, through the running program, out
// of MachineRun to the program's main.
#pragma once

#include <stdexcept>
#include <string>

namespace host {

// A failure of the host (a file that cannot be written, an encoder that
// fails): one line for the user and the exit code that names its kind.
struct HostError : std::runtime_error {
  int exit_code;
  HostError(int code, const std::string& message) : std::runtime_error(message), exit_code(code) {}
};

// An error of a file operation on `path`, classified by errno: a full disk
// or a write error is kExitWriteFailed, anything else kExitCannotCreate.
HostError FileError(const std::string& doing, const std::string& path, int errnum);

// The host ends the run: --max-seconds reached, or a signal.
struct HostStop {
  bool interrupted = false;
  int signal = 0;
};

}  // namespace host
