// The embedded module: its shape as the show's loader and scenes expect it,
// the effects it uses, its timing, its loops, and that hazeloop-modbuild
// rebuilds exactly these bytes from data/module.
#include "player/module_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// The generated source defines the image with its full size.
extern const unsigned char ModuleImage[ModuleImageSize];

namespace {

constexpr unsigned kHeader = 1084;
constexpr unsigned kPatternBytes = 1024;
constexpr unsigned kPatterns = 29;
constexpr unsigned kSongLength = 39;

unsigned Word(const unsigned char* p) {
  return p[0] * 256u + p[1];
}

struct Slot {
  unsigned length, volume, loopStart, loopLength;
};

Slot SlotOf(int slot) {
  const unsigned char* h = ModuleImage + 20 + 30 * (slot - 1);
  return {Word(h + 22) * 2, h[25], Word(h + 26) * 2, Word(h + 28) * 2};
}

// Sample data of a slot (slots are stored in order after the patterns).
std::vector<int> SlotData(int slot) {
  unsigned at = kHeader + kPatterns * kPatternBytes;
  for (int s = 1; s < slot; ++s) at += SlotOf(s).length;
  std::vector<int> data;
  for (unsigned i = 0; i < SlotOf(slot).length; ++i) {
    data.push_back(static_cast<signed char>(ModuleImage[at + i]));
  }
  return data;
}

const unsigned char* CellAt(unsigned pattern, unsigned row, unsigned channel) {
  return ModuleImage + kHeader + pattern * kPatternBytes + row * 16 + channel * 4;
}

bool Loops(int slot) {
  return slot == 3 || slot == 4 || slot == 5 || slot == 6 || slot == 8;
}

TEST(ModuleImage, HasTheShapeTheShowExpects) {
  EXPECT_EQ(sizeof(ModuleImage), 51408u);
  EXPECT_EQ(ModuleImageSize, 51408u);
  EXPECT_EQ(ModuleImageReadSize, 51396u);
  for (unsigned i = ModuleImageReadSize; i < ModuleImageSize; ++i) EXPECT_EQ(ModuleImage[i], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ModuleImage + 1080), 4), "M.K.");

  unsigned dataBytes = 0;
  for (int slot = 1; slot <= 31; ++slot) {
    const Slot s = SlotOf(slot);
    SCOPED_TRACE("slot " + std::to_string(slot));
    EXPECT_LE(s.volume, 64u);
    if (slot <= 9) {
      EXPECT_GT(s.length, 0u);
    } else {
      EXPECT_EQ(s.length, 0u);
    }
    if (Loops(slot)) {
      EXPECT_EQ(s.loopStart, 0u);
      EXPECT_EQ(s.loopLength, s.length);  // the whole sample
    } else {
      EXPECT_LE(s.loopStart + s.loopLength, 4u);  // the loader reads this as no loop
    }
    dataBytes += s.length;
  }
  EXPECT_EQ(dataBytes, 20616u);

  EXPECT_EQ(ModuleImage[950], kSongLength);
  unsigned patternCount = 0;
  for (unsigned i = 0; i < 128; ++i) {
    patternCount = std::max(patternCount, ModuleImage[952 + i] + 1u);
    if (i < kSongLength) {
      EXPECT_LT(ModuleImage[952 + i], kPatterns);
    }
  }
  EXPECT_EQ(patternCount, kPatterns);
  EXPECT_EQ(kHeader + patternCount * kPatternBytes + dataBytes, ModuleImageReadSize);
}

TEST(ModuleImage, UsesOnlyTheEffectsThePlayerShares) {
  std::set<std::string> used;
  for (unsigned p = 0; p < kPatterns; ++p) {
    for (unsigned r = 0; r < 64; ++r) {
      for (unsigned ch = 0; ch < 4; ++ch) {
        const unsigned char* c = CellAt(p, r, ch);
        const unsigned effect = c[2] & 15, param = c[3];
        if (effect == 0 && param == 0) continue;
        const char* hex = "0123456789ABCDEF";
        std::string name(1, hex[effect]);
        if (effect == 0xE) name += hex[param >> 4];
        used.insert(name);
        SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(r));
        if (effect == 0xD) {
          EXPECT_EQ(r, 63u);  // every pattern plays its 64 rows
          EXPECT_EQ(param, 0u);
        }
        if (effect == 0xF) {
          EXPECT_GT(param, 0u);
          EXPECT_LT(param, 32u);
        }
        if (effect == 0xE && (param >> 4) == 8) {
          // Pan marks repeat the show's own panning: left, right, right, left.
          EXPECT_EQ(param, (ch == 0 || ch == 3) ? 0x80u : 0x8Fu);
        }
        if (effect == 0xE && (param >> 4) == 9) {
          EXPECT_EQ(param, 0x90u);
        }
      }
    }
  }
  EXPECT_EQ(used, (std::set<std::string>{"3", "5", "9", "A", "C", "D", "F", "E8", "E9"}));
}

TEST(ModuleImage, TheShowLastsAMinuteAndAHalf) {
  // Walk the song as the show's player does: 50 ticks a second, the speed
  // from Fxx below 32, starting at 6; count the time to order 38, row 48.
  unsigned speed = 6, ticks = 0, rows = 0;
  for (unsigned order = 0; order < kSongLength; ++order) {
    const unsigned pattern = ModuleImage[952 + order];
    for (unsigned row = 0; row < 64; ++row) {
      if (order == 38 && row == 48) break;
      for (unsigned ch = 0; ch < 4; ++ch) {
        const unsigned char* c = CellAt(pattern, row, ch);
        if ((c[2] & 15) == 0xF && c[3] < 32) speed = std::max(1u, unsigned(c[3]));
        EXPECT_NE(c[2] & 15, 0xBu) << "no position jumps";
      }
      ticks += speed;
      ++rows;
    }
  }
  EXPECT_EQ(rows, 38u * 64 + 48);
  const double seconds = ticks / 50.0;
  EXPECT_GE(seconds, 90.0);
  EXPECT_LE(seconds, 105.0);
  // 99.2 s: the silent opening's rows 0 to 29 (6 and 1 ticks) take as long
  // as 30 rows at speed 2, the speed of every row after them.
  EXPECT_EQ(ticks, 4960u);
  EXPECT_EQ(speed, 2u);
}

TEST(ModuleImage, SamplesAreNormalisedAndLoopWithoutAClick) {
  for (int slot = 1; slot <= 9; ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const std::vector<int> x = SlotData(slot);
    int peak = 0, largestStep = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      peak = std::max(peak, std::abs(x[i]));
      if (i > 0) largestStep = std::max(largestStep, std::abs(x[i] - x[i - 1]));
    }
    EXPECT_GE(peak, 127);
    if (Loops(slot)) {
      // The step from the last byte back to the first is no larger than
      // the steps inside the sound itself.
      EXPECT_LE(std::abs(x.front() - x.back()), largestStep);
    } else {
      EXPECT_EQ(x.back(), 0);  // one-shots fade out: no click where they stop
    }
  }
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ModuleImage, IsRebuiltByteForByteFromTheSources) {
  const char* source = std::getenv("HAZELOOP_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "HAZELOOP_SOURCE_DIR names the source tree";
  const std::string data = std::string(source) + "/data/module/";
  const std::string out = testing::TempDir() + "hazeloop_modbuild_";
  for (int run = 0; run < 2; ++run) {
    const std::string command = std::string("\"") + HAZELOOP_MODBUILD_EXE + "\" --samples \"" +
                                data + "samples.txt\" --score \"" + data + "score.txt\" --mod \"" +
                                out + std::to_string(run) + ".mod\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const std::vector<unsigned char> first = ReadBytes(out + "0.mod");
  const std::vector<unsigned char> second = ReadBytes(out + "1.mod");
  EXPECT_EQ(first, second);
  ASSERT_EQ(first.size(), ModuleImageReadSize);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), ModuleImage));
  std::remove((out + "0.mod").c_str());
  std::remove((out + "1.mod").c_str());
}

}  // namespace
