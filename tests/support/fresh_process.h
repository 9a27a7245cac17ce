// A run in a fresh copy of the test's process: the program's globals start
// there as this process has them before any run (a reset of the virtual PC
// does not reset them, as loading a program would), and whatever the run
// leaves behind is gone with the copy.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

// Runs fn in a copy of this process and returns what fn wrote to the file
// descriptor it is given. The copy ends when fn returns or ends the process
// itself; `failure` says so when it did not end with status 0.
std::string InFreshProcess(const std::function<void(int fd)>& fn, std::string& failure);

// Writes all of text to fd (in the copy; an error ends it with status 1).
void WriteAll(int fd, const std::string& text);

}  // namespace testsupport
