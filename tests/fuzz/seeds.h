// Seeds for the fuzz targets and their replay test: modules of every
// layout, tag kind, loop kind and effect, and the embedded soundtrack; the
// same on every sound set-up; command lines.
#pragma once

#include <cstdint>
#include <vector>

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds();
// A module of 31 samples of the largest length (about 4 MB), more than the
// virtual PC's heap holds: the loader's out-of-memory path. For the module
// and sound corpora, beside the seeds above.
std::vector<uint8_t> HeapFillingModule();
// A set-up byte, a jumper byte, then a module (sound_fuzz.h).
std::vector<std::vector<uint8_t>> SoundSeeds();
// Arguments separated by NUL bytes (options_fuzz.h).
std::vector<std::vector<uint8_t>> OptionSeeds();
// Files for the module tool (modtool_fuzz.h): the modules above, two of
// them cut at every structural boundary, and the tags of other trackers.
std::vector<std::vector<uint8_t>> ModToolSeeds();
// Folder layouts and recordings (recorder_fuzz.h).
std::vector<std::vector<uint8_t>> RecorderSeeds();

}  // namespace fuzz
