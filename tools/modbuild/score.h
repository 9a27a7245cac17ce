// The score: a readable text of tracks (one channel's 64 rows), patterns
// (four tracks side by side) and the order list; see data/module/README.md
// for the format. Reading it checks every cell against the rules of the
// show's player.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "synth.h"

namespace modbuild {

inline constexpr int kRows = 64;
inline constexpr int kChannels = 4;

struct Cell {
  int period = 0;  // 0 = no note
  int sample = 0;  // slot 1 to 31, 0 = none
  int effect = 0;  // effect number 0 to 15
  int param = 0;   // effect parameter byte
  bool Empty() const { return period == 0 && sample == 0 && effect == 0 && param == 0; }
};

struct Pattern {
  std::string name;
  std::array<std::array<Cell, kChannels>, kRows> rows{};
};

struct Score {
  std::string title;
  std::vector<Pattern> patterns;  // numbered in the order they are defined
  std::vector<int> orders;        // pattern numbers, in playing order
};

// Reads the score; samples give the ids that cells may name and the lengths
// that sample offsets are checked against. Throws SourceError.
Score ReadScore(const std::string& path, const std::vector<Sample>& samples);
Score ParseScore(const std::string& text, const std::string& file,
                 const std::vector<Sample>& samples);

}  // namespace modbuild
