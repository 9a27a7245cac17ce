// The fuzz entry point for the module tool's reading path: any bytes as the
// file the tool is given, through the reading of the source and the check
// that it looks like a module, info's reports (text and JSON, both
// players) and the trace writer of either player for a few ticks. A file
// the tool refuses is a normal end (one line, exit code 2 or 66); a crash,
// a read past the bytes (the sanitizer build), or a message that is not one
// line aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Ticks of each player's trace for an input that loads.
constexpr int kTraceTicks = 12;

// Returns whether the tool took the input as a module.
bool FuzzModtool(const uint8_t* data, size_t size);

}  // namespace fuzz
