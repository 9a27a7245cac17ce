// The module's sound as the player keeps it and the UltraSound driver
// uploads it: a sample's bytes in the heap with its loop, and a channel's
// left and right level. The player's song record (player/song.h) holds
// arrays of both; the driver takes those arrays and knows nothing else of
// the song. Depends on nothing.
#pragma once

#include <cstdint>

struct SampleRecord {
  int8_t* data;        // the sample's bytes in the heap; nullptr for length 0
  int32_t length;      // bytes (at most kSampleMaxBytes, player/song.h)
  int32_t loop_start;  // bytes
  int32_t loop_end;    // bytes; 0 = no loop
  uint8_t volume;      // 0 to 64
};

// A channel sounds on the left when its left level is greater than its
// right level, and on the right otherwise.
struct ChannelLevel {
  uint16_t left;
  uint16_t right;
};
