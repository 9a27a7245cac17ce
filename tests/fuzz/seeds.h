// Seed modules for the fuzz target and its replay test: every layout, tag
// kind, loop kind and effect, and the embedded soundtrack.
#pragma once

#include <cstdint>
#include <vector>

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds();

}  // namespace fuzz
