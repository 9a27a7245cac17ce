// The fuzz targets' entry points over their seeds, and the module player's
// over deterministic mutations of them (byte changes in the header and the
// cells, other tags, cut-off files), so that every build runs them, with or
// without libFuzzer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "machine/sound_setup.h"
#include "modtool_fuzz.h"
#include "module_fuzz.h"
#include "options_fuzz.h"
#include "recorder_fuzz.h"
#include "seeds.h"
#include "sound_fuzz.h"

namespace {

std::vector<uint8_t> Mutate(const std::vector<uint8_t>& seed, std::mt19937& rng) {
  std::vector<uint8_t> b = seed;
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  static const char* kTags[] = {"M.K.", "FLT4", "00CH", "99CH", "33CH", " 1CH",
                                "9CHN", "0CHN", "1CHN", "32CH", "    ", "M!K!"};
  const int changes = 1 + int(pick(6));
  for (int i = 0; i < changes; ++i) {
    switch (pick(6)) {
      case 0:  // a byte of the sample headers, song length or order list
        if (b.size() > 1080) b[20 + pick(1060)] = uint8_t(rng());
        break;
      case 1:  // a length, loop start or loop length word, set high
        if (b.size() > 1080) {
          const size_t h = 20 + 30 * pick(31) + 22 + 2 * pick(4);
          b[h] = uint8_t(rng() | 0x80);
        }
        break;
      case 2:  // another tag
        if (b.size() >= 1084) std::memcpy(b.data() + 1080, kTags[pick(std::size(kTags))], 4);
        break;
      case 3:  // a byte anywhere
        if (!b.empty()) b[pick(b.size())] = uint8_t(rng());
        break;
      case 4:  // cut off
        if (!b.empty()) b.resize(pick(b.size()));
        break;
      case 5:  // a cell with any effect and parameter
        if (b.size() > 1084 + 4) {
          const size_t c = 1084 + 4 * pick((b.size() - 1084) / 4);
          if (c + 4 <= b.size()) {
            b[c + 2] = uint8_t(rng());
            b[c + 3] = uint8_t(rng());
          }
        }
        break;
    }
  }
  return b;
}

TEST(ModuleFuzzReplay, SeedsLoadAndPlay) {
  for (const auto& seed : fuzz::Seeds()) EXPECT_TRUE(fuzz::FuzzModule(seed.data(), seed.size()));
}

// A module larger than the virtual PC's heap ends the program with its heap
// error (203), a normal end for the targets, which then go on afresh.
TEST(ModuleFuzzReplay, AModuleTooLargeForTheHeapIsANormalEnd) {
  const std::vector<uint8_t> bytes = fuzz::HeapFillingModule();
  ASSERT_LE(bytes.size(), fuzz::kLargestModule);
  EXPECT_FALSE(fuzz::FuzzModule(bytes.data(), bytes.size()));
  std::vector<uint8_t> sound = {0, 0};
  sound.insert(sound.end(), bytes.begin(), bytes.end());
  EXPECT_EQ(fuzz::FuzzSound(sound.data(), sound.size()), 203);
  const auto seeds = fuzz::Seeds();
  EXPECT_TRUE(fuzz::FuzzModule(seeds[0].data(), seeds[0].size()));
}

// Every sound set-up plays the seeds through its driver and card.
TEST(SoundFuzzReplay, SeedsPlayOnEverySetUp) {
  std::vector<bool> played(machine::kSoundSetupCount);
  for (const auto& seed : fuzz::SoundSeeds()) {
    const int code = fuzz::FuzzSound(seed.data(), seed.size());
    EXPECT_TRUE(code == 0 || code == 2) << "set-up " << int(seed[0]) << ": " << code;
    if (code == 0) played[seed[0]] = true;
  }
  for (int i = 0; i < machine::kSoundSetupCount; ++i)
    EXPECT_TRUE(played[size_t(i)]) << machine::kSoundSetups[i].name;
}

TEST(OptionsFuzzReplay, SeedsAndTheirCutsAreReadAlike) {
  for (const auto& seed : fuzz::OptionSeeds())
    for (size_t n = 0; n <= seed.size(); ++n) fuzz::FuzzOptions(seed.data(), n);
}

// The module tool reads every seed, whole or cut anywhere, without a read
// past its end (the sanitizer build checks that): the whole modules load.
TEST(ModToolFuzzReplay, SeedsAndTheirCutsAreReadOrRefusedInOneLine) {
  const auto seeds = fuzz::ModToolSeeds();
  int took = 0;
  for (const auto& seed : seeds) took += fuzz::FuzzModtool(seed.data(), seed.size());
  for (const auto& seed : fuzz::Seeds()) EXPECT_TRUE(fuzz::FuzzModtool(seed.data(), seed.size()));
  EXPECT_LT(took, int(seeds.size()));
}

// Inputs the fuzz targets once failed on (tests/fuzz/regressions): a
// ProTracker core block past the end of the sample memory; a song whose
// loops an earlier core never ended, which info mapped until memory ran
// out.
TEST(ModToolFuzzReplay, RegressionsRunCleanly) {
  const char* root = std::getenv("HAZELOOP_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  int ran = 0;
  for (const auto& e :
       std::filesystem::directory_iterator(std::string(root) + "/tests/fuzz/regressions")) {
    std::ifstream f(e.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                     std::istreambuf_iterator<char>());
    fuzz::FuzzModtool(bytes.data(), bytes.size());
    fuzz::FuzzModule(bytes.data(), bytes.size());
    ++ran;
  }
  EXPECT_GT(ran, 0);
}

TEST(RecorderFuzzReplay, SeedsAndTheirCutsKeepWhatIsNotTheirs) {
  int recorded = 0, total = 0;
  for (const auto& seed : fuzz::RecorderSeeds()) {
    for (size_t n = 2; n <= seed.size(); ++n, ++total)
      recorded += fuzz::FuzzRecorder(seed.data(), n);
  }
  // Both ends are reached: recordings that succeed and ones that fail.
  EXPECT_GT(recorded, 0);
  EXPECT_LT(recorded, total);
}

TEST(ModuleFuzzReplay, MutationsLoadOrFailCleanly) {
  std::mt19937 rng(20240601);
  const auto seeds = fuzz::Seeds();
  const int inputs = 3000;
  int played = 0;
  for (int i = 0; i < inputs; ++i) {
    const std::vector<uint8_t> input = Mutate(seeds[size_t(i) % seeds.size()], rng);
    played += fuzz::FuzzModule(input.data(), input.size());
  }
  // The mutations must reach playback often, not only the loader's errors.
  EXPECT_GT(played, inputs / 4);
  EXPECT_LT(played, inputs);
  std::printf("%d of %d inputs loaded and played\n", played, inputs);
}

}  // namespace
