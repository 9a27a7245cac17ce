// The fuzz target's entry point over the seeds and deterministic mutations
// of them (byte changes in the header and the cells, other tags, cut-off
// files), so that every build runs it, with or without libFuzzer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "module_fuzz.h"
#include "seeds.h"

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
