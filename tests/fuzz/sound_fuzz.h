// The fuzz entry point for the sound front end: a hostile module played
// through the show's own SoundStart on one of the machine's sound set-ups
// (the first byte picks it; the rest is the module), each driver and
// emulated card running for a little virtual time, with the player's state
// checked between the checks' polls (module_fuzz.h). The program's own
// ends (the loader's error 2, the heap error 203) are normal ends; any
// other, a machine fault included, aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Virtual time each input plays, in milliseconds.
constexpr int kSoundPlayMs = 300;

// Returns the program's exit code (0 when the module played).
int FuzzSound(const uint8_t* data, size_t size);

}  // namespace fuzz
