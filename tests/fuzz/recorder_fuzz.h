// The fuzz entry point for the frame recorder's file handling: a folder
// laid out as the input says (what DIR is: missing, a folder, a symbolic
// link to one or to where nothing is; what it holds under the recording's
// names and others: files, folders, FIFOs, symbolic links, names that look
// like temporaries), then a recording of a few frames that finishes, is
// abandoned, or meets a folder that appears under a frame's name while it
// runs. Whatever happens, what is outside DIR is as it was; a recording
// that fails leaves DIR exactly as it was; one that succeeds leaves every
// recorded file as a file and everything else as it was; nothing hidden is
// left behind. A violation aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Returns whether the recording succeeded.
bool FuzzRecorder(const uint8_t* data, size_t size);

}  // namespace fuzz
