// The reference files' lines for the reference tests.
#include "references/reference_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace references {

std::string ReferencePath(const std::string& name) {
  const char* root = std::getenv("HAZELOOP_SOURCE_DIR");
  // Without the variable the path is relative, so the program has to run from the source root.
  return std::string(root ? root : ".") + "/tests/references/" + name;
}

namespace {

// The prefix needs its closing space: "sb1 " leaves out the lines of sb16, which "sb1" would let
// in.
void KeepLine(const std::string& line, const std::string& prefix, std::vector<std::string>& out) {
  if (line.empty() || line[0] == '#') return;
  if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
}

}  // namespace

std::vector<std::string> ReadLines(const std::string& path, const std::string& prefix,
                                   bool& found) {
  std::ifstream in(path);
  // Asked before the loop, since reading to the end also leaves the stream in a failed state.
  found = bool(in);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) KeepLine(line, prefix, out);
  return out;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) KeepLine(line, prefix, out);
  return out;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    const size_t space = line.find(' ', start);
    // For the last word space is npos, and substr cuts the huge count at the line's end. An empty
    // line gives one empty word.
    words.push_back(line.substr(start, space - start));
    if (space == std::string::npos) return words;
    start = space + 1;
  }
}

}  // namespace references
