// The sample synthesiser: reads the recipe file (data/module/samples.txt)
// and renders each recipe into normalised signed 8-bit data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modbuild {

// One synthesised sample slot.
struct Sample {
  int slot = 0;           // 1 to 31
  std::string id;         // the name the score uses ("kick")
  std::string name;       // the 22-character name stored in the module
  int volume = 64;        // default volume 0 to 64
  bool loop = false;      // loops over its whole length
  int referenceNote = 0;  // period at which the recipe sounds as written
  std::vector<std::int8_t> data;
};

// Reads and renders every recipe of the file; throws SourceError on a
// mistake in the recipes. The result is ordered by slot.
std::vector<Sample> ReadSamples(const std::string& path);
// The same from text already in memory (file names the text in errors).
std::vector<Sample> ParseSamples(const std::string& text, const std::string& file);

}  // namespace modbuild
