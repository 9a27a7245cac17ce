// The fuzz entry point for the module player: load any bytes as a module
// and, when they load, play a few seconds of them through the show's tick
// and output path, checking on the way that nothing the player reads lies
// outside what the loader allocated. A violation aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Playback length of each input that loads, in ticks (three seconds).
constexpr int kPlayTicks = 150;

// Returns whether the input loaded (and so was played).
bool FuzzModule(const uint8_t* data, size_t size);

}  // namespace fuzz
