// The one song record: the module fields that the loader fills and the
// playback fields that the player core keeps, with the song position that
// the show follows.
#pragma once

#include <atomic>
#include <cstdint>

#include "machine/types.h"

// An unpacked pattern cell.
struct Cell {
  uint16_t period;    // 12-bit note period; 0 = no note
  uint8_t sample;     // 1 to 31; 0 = none
  uint8_t volume;     // 0 to 64, or 255 = leave the volume alone
  uint8_t effect;     // effect code 0 to 32
  uint8_t parameter;  // effect parameter
};

struct SampleRecord {
  int8_t* data;        // the sample's bytes in the heap; nullptr for length 0
  int32_t length;      // bytes
  int32_t loop_start;  // bytes
  int32_t loop_end;    // bytes; 0 = no loop
  uint8_t volume;      // 0 to 64
};

struct ChannelLevel {
  uint16_t left;
  uint16_t right;
};

struct SongRecord {
  // Module fields.
  uint16_t MasterLeft;
  uint16_t MasterRight;
  uint8_t ChannelCount;
  ChannelLevel ChannelLevels[32];
  uint8_t SampleCount;
  SampleRecord* Samples;  // SampleCount records (slot 1 is Samples[0])
  uint8_t SongLength;
  uint8_t Orders[128];
  uint16_t PatternCount;
  Cell** Patterns;  // PatternCount x ChannelCount blocks of 64 cells
  uint8_t InitialSpeed;
  // Playback fields.
  uint8_t Speed;
  // The song position: written by the player at interrupt level, read by
  // the show at any time. Each is one byte, read and written whole.
  std::atomic<uint8_t> CurrentRow;
  std::atomic<uint8_t> CurrentOrder;
  uint8_t TickCountdown;
  uint16_t PatternBase;
};

extern SongRecord Song;

// The position as the show reads it, one byte at a time.
inline uint8_t SongOrder() {
  return Song.CurrentOrder.load(std::memory_order_relaxed);
}
inline uint8_t SongRow() {
  return Song.CurrentRow.load(std::memory_order_relaxed);
}
