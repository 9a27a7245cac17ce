// The fuzz entry point for the module player: load any bytes as a module
// and, when they load, play a few seconds of them through the show's tick
// and output path, checking on the way that nothing the player reads lies
// outside what the loader allocated. The program's own ends (the loader's
// error, the run-time's heap error) are normal ends; a violation aborts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/module_format.h"
#include "player/song.h"

namespace fuzz {

// Playback length of each input that loads, in ticks (three seconds).
constexpr int kPlayTicks = 150;

// The largest module the loader reads in full: the header, 128 patterns of
// 32 channels and 31 samples of the largest length a header can give (most
// of it is more than the virtual PC's memory holds). The fuzz targets are
// run with this as their length limit.
constexpr size_t kLargestModule = modformat::kHeaderBytes +
                                  128u * kMaxChannels * kPatternRows * modformat::kPackedCellBytes +
                                  31u * 65535 * 2;

// Returns whether the input loaded (and so was played).
bool FuzzModule(const uint8_t* data, size_t size);

// What holds for a loaded song, and for one between ticks: abort if not.
void CheckLoaded(const SongRecord& song);
void CheckPlaying(const SongRecord& song);
// Aborts with `what` unless ok.
void Check(bool ok, const char* what);

}  // namespace fuzz
