// What the reference tests share: a run in a fresh copy of the process, and
// the lines of a reference file.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace references {

// Runs fn in a copy of this process, so that the program's globals start
// as a fresh load of the program leaves them, and returns what fn wrote to
// the file descriptor it is given. The copy ends when fn returns or ends the
// process itself; `failure` says so when it did not end with status 0.
std::string InFreshProcess(const std::function<void(int fd)>& fn, std::string& failure);

// Writes all of text to fd (in the copy; errors end it with status 1).
void WriteAll(int fd, const std::string& text);

// tests/references/NAME in the source tree (HAZELOOP_SOURCE_DIR).
std::string ReferencePath(const std::string& name);

// The lines of the file that start with `prefix`, in order, without their
// newline; comment lines (#) and blank lines are skipped. `found` is false
// when the file cannot be read.
std::vector<std::string> ReadLines(const std::string& path, const std::string& prefix, bool& found);
// The lines of text that start with `prefix`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& prefix);

// Words separated by single spaces.
std::vector<std::string> Words(const std::string& line);

}  // namespace references
