// Seed modules built in code (tests/player/module_builder.h).
#include "seeds.h"

#include <algorithm>
#include <string>

#include "machine/sound_setup.h"
#include "player/module_builder.h"
#include "player/module_format.h"
#include "player/module_image.h"

namespace fuzz {

namespace {

using testmod::ModuleBuilder;

// Notes and every effect number spread over the rows of a few patterns.
void Score(ModuleBuilder& m, int channels, int patterns, int samples) {
  static const uint16_t kPeriods[] = {856, 428, 214, 113, 320, 640, 180, 500};
  for (int p = 0; p < patterns; ++p) {
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < channels; ++ch) {
        // k numbers the cells of the whole score, and everything in a cell follows from it, so
        // each run gives the same cells. With four channels, pattern 0, row 3, channel 3 has k =
        // 15: effect 0xF, parameter 555 & 0xFF = 43, period kPeriods[7] = 500 and, with four
        // samples, sample 4.
        const int k = p * 64 * channels + row * channels + ch;
        const uint8_t effect = uint8_t(k % 16);
        const uint8_t param = uint8_t((k * 37) & 0xFF);
        if (effect == 0xB || effect == 0xD) {
          // Only rows 5, 34 and 63 pass. With four channels that leaves effect 0xB on row 34,
          // channel 3, and 0xD on row 63, channel 1, so a pattern is not left in its first rows.
          if (row % 29 != 5) continue;  // a few jumps and breaks only
        }
        const uint16_t period = (k % 3 == 0) ? kPeriods[k % 8] : 0;
        const uint8_t sample = uint8_t(k % 5 == 0 ? 1 + k % samples : 0);
        m.Cell(p, row, ch, {period, sample, effect, param});
      }
    }
  }
}

}  // namespace

// The order matters to callers that pick by index: ModToolSeeds takes 0 as the tagged four-channel
// module and 3 as the old form, and SoundSeeds takes every second one.
std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<std::vector<uint8_t>> seeds;

  ModuleBuilder mk(4, "M.K.");
  mk.Sample(1, 600, 64)
      .Sample(2, 300, 40, 100, 200)
      .Sample(3, 64, 50, 0, 64)
      .Sample(4, 2, 64, 0, 3);
  mk.Orders({0, 1, 2, 1});
  Score(mk, 4, 3, 4);
  seeds.push_back(mk.Bytes());

  ModuleBuilder six(6, "6CHN");
  six.Sample(1, 400, 64, 10, 500).Sample(31, 100, 20).Orders({1, 0});
  Score(six, 6, 2, 1);
  seeds.push_back(six.Bytes());

  ModuleBuilder twelve(12, "12CH");
  twelve.Sample(1, 200, 30, 0, 200).Orders({0});
  Score(twelve, 12, 1, 1);
  seeds.push_back(twelve.Bytes());

  ModuleBuilder old(4, "", true);
  old.Sample(1, 500, 64).Sample(15, 50, 64, 0, 50).Orders({0, 0, 1});
  Score(old, 4, 2, 15);
  seeds.push_back(old.Bytes());

  ModuleBuilder fifteen(4, "0CHN");
  fifteen.Sample(2, 300).Orders({0});
  Score(fifteen, 4, 1, 2);
  seeds.push_back(fifteen.Bytes());

  seeds.emplace_back(ModuleImage, ModuleImage + ModuleImageSize);
  return seeds;
}

// 65535 is the most a 16-bit length word can hold. The replay test needs the result to stay within
// kLargestModule and still be too large for the heap.
std::vector<uint8_t> HeapFillingModule() {
  ModuleBuilder huge(4, "M.K.");
  for (int slot = 1; slot <= 31; ++slot) huge.Sample(slot, 65535);
  huge.Orders({0});
  return huge.Bytes();
}

std::vector<std::vector<uint8_t>> SoundSeeds() {
  const std::vector<std::vector<uint8_t>> modules = Seeds();
  std::vector<std::vector<uint8_t>> seeds;
  for (int setup = 0; setup < machine::kSoundSetupCount; ++setup) {
    for (size_t m = 0; m < modules.size(); m += 2) {
      // Two bytes go before the module; the first is the set-up's number, which the replay test
      // reads back from seed[0]. With six modules, m is 0, 2 and 4, so the second byte is 0, 74 or
      // 148.
      std::vector<uint8_t> seed = {uint8_t(setup), uint8_t(m * 37)};
      seed.insert(seed.end(), modules[m].begin(), modules[m].end());
      seeds.push_back(seed);
    }
  }
  return seeds;
}

std::vector<std::vector<uint8_t>> OptionSeeds() {
  const std::vector<std::vector<std::string>> lines = {
      {"--sound", "gus", "--gus-base", "220"},
      {"--sound", "sb16", "--sb-irq", "7", "--sb-dma", "3", "--sb-hdma", "6", "--sb-base", "280"},
      {"--sound", "sbpro", "--sb-hdma", "5"},
      {"--cpu", "386sx-16", "--no-fpu", "--time", "23:59:59", "--step", "15"},
      {"--record", "x.mp4", "--fps", "29.97", "--scale", "2", "--crf", "0", "--preset", "veryslow"},
      {"--record-frames", "f", "--max-seconds", "1.5", "--press", "escape@700,space@3"},
      {"--fullscreen", "--window-scale", "4", "--stats"},
      {"--sound=lpt", "--help"},
  };
  std::vector<std::vector<uint8_t>> seeds;
  for (const auto& line : lines) {
    std::vector<uint8_t> seed;
    for (const std::string& arg : line) {
      if (!seed.empty()) seed.push_back(0);  // NUL between arguments
      seed.insert(seed.end(), arg.begin(), arg.end());
    }
    seeds.push_back(seed);
  }
  return seeds;
}

std::vector<std::vector<uint8_t>> ModToolSeeds() {
  std::vector<std::vector<uint8_t>> seeds = Seeds();
  // Files cut at every boundary of the layout: the start, the first byte,
  // the title, the order list, the tag, each pattern's and each sample's
  // start (and the byte before each).
  for (size_t m : {size_t(0), size_t(3)}) {
    // A copy, because emplace_back below may move the elements of seeds and leave a reference
    // dangling.
    const std::vector<uint8_t> whole = seeds[m];
    const bool old = m == 3;
    const size_t header = old ? modformat::kOldPatternStart : modformat::kHeaderBytes;
    std::vector<size_t> cuts = {0, 1, 20, 470, 950, 1079, 1080, 1081, 1082, 1083, 1084, 1085};
    int patterns = 0;
    const size_t list = old ? modformat::kOldOrderListOffset : modformat::kOrderListOffset;
    // The highest pattern number among all 128 entries, plus one; the 2 skips the song length and
    // the byte after it. Orders 0, 1, 2, 1 give three patterns.
    for (size_t i = 0; i < 128; ++i) patterns = std::max(patterns, whole[list + 2 + i] + 1);
    size_t at = header;
    // The loop goes one past the last pattern to add the start of the sample data, and the line
    // after it takes back the extra step. With a header of 1084 bytes and three patterns the cuts
    // are 1084, 2108, 3132 and 4156.
    for (int p = 0; p <= patterns; ++p, at += 64 * 4 * 4) cuts.push_back(at);
    at -= 64 * 4 * 4;
    for (int i = 0; i < (old ? 15 : 31); ++i) {
      // The length stands 22 bytes into a sample's 30-byte header and counts 16-bit words, so 600
      // means 1200 bytes.
      at += size_t(modformat::Word(whole.data() + 20 + 30 * i + 22)) * 2;
      cuts.push_back(at);
    }
    for (const size_t cut : cuts) {
      // For cut 0, cut - 1 wraps to the largest size_t, which the test against whole.size() drops.
      for (const size_t n : {cut, cut - 1}) {
        if (n > whole.size()) continue;
        seeds.emplace_back(whole.begin(), whole.begin() + long(n));
      }
    }
  }
  // The tags other trackers write, on the four-channel seed.
  for (const char* tag : {"M!K!", "FLT8", "OCTA", "CD81", "TDZ3", "M&K!", "12CN", "xyzw"}) {
    std::vector<uint8_t> b = seeds[0];
    std::copy(tag, tag + 4, b.begin() + modformat::kTagOffset);
    seeds.push_back(b);
  }
  return seeds;
}

// {2, 3, 1, 2, 0, 3, 7, 1} records two frames through a link into a folder where audio.wav is a
// FIFO and frames.csv a link to kept.txt. In {3, 5, 3, 0, 10, 0} a file already has the name the
// folder would appear under; cut to two bytes by the replay test, the name is free and the folder
// appears.
std::vector<std::vector<uint8_t>> RecorderSeeds() {
  // Frames, what DIR is (bit 0: there, 1: through a link, 2: a folder
  // appears under a frame's name, 3: abandoned), then (name, kind) pairs.
  return {
      {3, 0}, {3, 1, 0, 0, 5, 0, 2, 0}, {2, 3, 1, 2, 0, 3, 7, 1}, {3, 5, 3, 0, 10, 0}, {1, 9, 4, 1},
      {2, 2}, {3, 1, 1, 4, 6, 5, 8, 1},
  };
}

}  // namespace fuzz
