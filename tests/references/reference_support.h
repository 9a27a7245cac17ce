// What the reference tests share: the lines of a reference file.
#pragma once

#include <string>
#include <vector>

namespace references {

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
