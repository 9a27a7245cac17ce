// The one song record: the module fields that the loader fills and the
// playback fields that the player core keeps, with the song position that
// the show follows; the unpacked pattern cell, the sample record and the
// channel records that the player, the effects and the mixer work on.
// Owns Song, PlayerSong, Channels and PendingChange (song.cpp).
//
// Everything the loader allocates (the sample records, the pattern table,
// the pattern blocks, the sample data) lies in the virtual PC's memory,
// taken from the run-time heap; the pointers below point into it.
#pragma once

#include <atomic>
#include <cstdint>

#include "machine/types.h"
#include "sound/sample_record.h"  // SampleRecord, ChannelLevel

// An unpacked pattern cell.
struct Cell {
  uint16_t period;    // 12-bit note period; 0 = no note
  uint8_t sample;     // 1 to SampleCount; 0 = none
  uint8_t volume;     // 0 to 64, or 255 = leave the volume alone
  uint8_t effect;     // effect code 0 to 32
  uint8_t parameter;  // effect parameter
};

constexpr uint8_t kCellKeepVolume = 255;
constexpr int kPatternRows = 64;

// The largest sample the player keeps: one heap block, addressed with
// 16-bit positions.
constexpr int32_t kSampleMaxBytes = 65520;

constexpr int kMaxChannels = 32;

struct SongRecord {
  // Module fields.
  uint16_t MasterLeft;
  uint16_t MasterRight;
  uint8_t ChannelCount;
  ChannelLevel ChannelLevels[kMaxChannels];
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

// The foreground reads the position without a lock while ticks write it.
static_assert(std::atomic<uint8_t>::is_always_lock_free);

// The song the program plays (the loader fills it).
extern SongRecord Song;
// The song that the player, the effects and the mixer work on (set by
// SongReset and SongRewind; the show's is Song).
extern SongRecord* PlayerSong;

// The position as the show reads it, one byte at a time.
inline uint8_t SongOrder() {
  return Song.CurrentOrder.load(std::memory_order_relaxed);
}
inline uint8_t SongRow() {
  return Song.CurrentRow.load(std::memory_order_relaxed);
}

// One channel of playback (Channels[0] is channel 1).
struct ChannelState {
  uint8_t active;  // software mixing: sounding; UltraSound: a note start waits to be sent
  uint8_t looped;  // the current sample has a loop
  uint16_t period;
  uint8_t volume;       // 0 to 64
  int8_t* data;         // the current sample's bytes
  uint16_t loop_start;  // byte position where a loop restarts
  uint16_t end;         // loop end for a looped sample, else the length
  uint16_t position;    // byte position in the sample
  uint8_t fraction;     // 1/256 parts of the position
  uint8_t sample;       // current sample number, 0 = none yet
  uint8_t effect;       // effect code of the current row
  uint8_t parameter;    // the row's effect parameter (kept for the module tool's trace)
  int16_t slide_speed;  // portamento speed; for tone portamento its sign is the direction
  uint16_t target;      // tone portamento target period
  uint16_t vibrato_base;
  uint8_t vibrato_position;  // 0 to 63
  uint8_t vibrato_depth;     // 0 to 15
  uint8_t vibrato_speed;     // 0 to 15
  uint8_t tremolo_base;
  uint8_t tremolo_position;  // 0 to 63
  uint8_t tremolo_depth;     // 0 to 15
  uint8_t tremolo_speed;     // 0 to 15
  int8_t volume_slide;       // volume change per step
  uint16_t sent_period;      // UltraSound: last period sent to the voice
  uint8_t sent_volume;       // UltraSound: last volume sent
  uint8_t sent_sample;       // UltraSound: last sample sent
};

// Channels 1 to 32 (Channels[0] is channel 1); the first ChannelCount play.
extern ChannelState Channels[kMaxChannels];

constexpr uint8_t kChangeNone = 0;
constexpr uint8_t kChangePositionJump = 12;
constexpr uint8_t kChangePatternBreak = 14;

// A position jump or pattern break asked for by the running row tick (the
// effects set it, ProcessRow carries it out).
struct PositionChange {
  uint8_t kind;  // kChangeNone, kChangePositionJump or kChangePatternBreak
  uint8_t parameter;
};
extern PositionChange PendingChange;
