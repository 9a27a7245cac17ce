// The fuzz entry point for the command line: any bytes, cut at NUL bytes
// into arguments, read by hazeloop's parser (CLI11, options.h) and by the
// set-up rows' own reader (ReadOptionRows, the page's), checking that each
// gives one line or a set-up a real PC could have, and that the two agree
// on every command line both can read (only set-up options, "--name value",
// no value that starts with "-" or holds "=").
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The arguments at most (more are dropped).
constexpr int kMaxArguments = 24;

// Returns whether hazeloop's parser took the command line.
bool FuzzOptions(const uint8_t* data, size_t size);

}  // namespace fuzz
