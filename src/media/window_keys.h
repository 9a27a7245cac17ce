// The window's keys as its users read them: one table for the key help the
// window draws, the --help text, and the tests that hold the manual and the
// README to it.
#pragma once

#include <string>
#include <vector>

namespace host {

struct KeyHelpLine {
  const char* keys;  // as the manual and the README name them
  const char* does;
};
extern const std::vector<KeyHelpLine> kWindowKeys;

// The table as lines of text, the keys in a column `width` wide.
std::string WindowKeysText(size_t width, const char* indent);

}  // namespace host
