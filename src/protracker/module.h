// The ProTracker core's module: a MOD file read into plain memory (no
// virtual PC), with every tag that real files carry, the 15-slot layout,
// and a file that ends inside its last sample. The byte layout comes from
// player/module_format.h, which the show's loader reads through too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace protracker {

constexpr int kMaxChannels = 32;
constexpr int kRows = 64;
constexpr int kSlots = 31;

struct Sample {
  std::string name;
  uint32_t offset = 0;        // first byte in Module::memory
  uint16_t length_words = 0;  // what the file holds of it (a cut-off last sample: less)
  uint16_t stored_words = 0;  // as the header says
  uint16_t loop_start_words = 0;
  uint16_t loop_length_words = 1;  // 1: no loop
  uint8_t finetune = 0;            // 0 to 15 (8 to 15 are -8 to -1)
  uint8_t volume = 0;              // 0 to 64
};

// One cell as stored: the period as written, the sample number, the effect
// number and its parameter.
struct Cell {
  uint16_t period = 0;
  uint8_t sample = 0;
  uint8_t command = 0;
  uint8_t param = 0;
};

struct Module {
  std::string title;
  std::string tag;  // the four bytes at 1080, or "" for the 15-slot layout
  int channels = 4;
  int slots = kSlots;  // 31, or 15
  std::array<Sample, kSlots> samples{};
  int song_length = 1;    // 1 to 128
  int header_length = 1;  // the song length's byte as the file has it (0 to 255)
  uint8_t restart = 0;    // not used by ProTracker
  std::array<uint8_t, 128> orders{};
  int pattern_count = 0;
  std::vector<Cell> cells;     // pattern x 64 rows x channels
  std::vector<int8_t> memory;  // all sample data; bytes 0 to kSilentBytes - 1 are silence
  size_t bytes_read = 0;

  const Cell& At(int pattern, int row, int channel) const {
    return cells[(size_t(pattern) * kRows + size_t(row)) * size_t(channels) + size_t(channel)];
  }
};

// The silent block at the start of Module::memory: what a channel plays
// that never had a sample, and a sample of length 0.
constexpr uint32_t kSilentBytes = 4;

// What a tag says: channels (-1: not a tag this reader knows) and whether
// the patterns are stored as pairs of four-channel halves (Startrekker's FLT8).
struct TagInfo {
  int channels = -1;
  bool split_halves = false;
};
TagInfo ReadTag(const uint8_t tag[4]);

// Which tracker a module looks made with, told as libopenmpt and libxmp
// tell it: by its tag, its channels, and the notes and effects its
// patterns use; and whether ProTracker's rules are what its maker heard.
struct Origin {
  std::string tracker;      // "ProTracker", "FastTracker 2", ...
  bool protracker = true;   // four channels of an Amiga tag, ProTracker's notes, no 8xx
  bool wide_notes = false;  // notes beyond ProTracker's three octaves
  bool panning = false;     // 8xx used
};
Origin ReadOrigin(const Module& module);

// Reads a module. On failure returns false and says why in error.
bool LoadModule(const uint8_t* bytes, size_t size, Module& module, std::string& error);

}  // namespace protracker
