// Packs the score and the samples into the bytes of a four-channel "M.K."
// module with 31 sample slots, and writes those bytes as a .mod file or as
// the generated C++ source of ModuleImage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "score.h"
#include "synth.h"

namespace modbuild {

// The embedded image is the module followed by this many zero bytes.
inline constexpr std::size_t kImagePadding = 12;

// The module's bytes (header, patterns, sample data). Throws
// std::runtime_error when the score and samples do not fit the format.
std::vector<std::uint8_t> BuildModule(const Score& score, const std::vector<Sample>& samples);

// The generated source that defines ModuleImage: the module and the zero
// padding. sources names the inputs in the first line's comment.
std::string ModuleImageSource(const std::vector<std::uint8_t>& module, const std::string& sources);

// A short account of the module: slots, patterns, order list and timing.
std::string Describe(const Score& score, const std::vector<Sample>& samples);

}  // namespace modbuild
