// Writes a fuzz target's seed corpus into DIR (made if missing):
//   make_fuzz_seeds module|sound|options|modtool|recorder DIR
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "seeds.h"

int main(int argc, char** argv) {
  const std::string target = argc == 3 ? argv[1] : "";
  if (target != "module" && target != "sound" && target != "options" && target != "modtool" &&
      target != "recorder") {
    std::fprintf(stderr, "usage: make_fuzz_seeds module|sound|options|modtool|recorder DIR\n");
    return 64;
  }
  std::error_code error;
  std::filesystem::create_directories(argv[2], error);
  auto seeds = target == "module"     ? fuzz::Seeds()
               : target == "sound"    ? fuzz::SoundSeeds()
               : target == "modtool"  ? fuzz::ModToolSeeds()
               : target == "recorder" ? fuzz::RecorderSeeds()
                                      : fuzz::OptionSeeds();
  // The player's targets also start from a module too large for the heap.
  if (target == "module" || target == "sound") {
    std::vector<uint8_t> huge = fuzz::HeapFillingModule();
    if (target == "sound") huge.insert(huge.begin(), {0, 0});  // the first set-up
    seeds.push_back(huge);
  }
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = std::string(argv[2]) + "/seed" + std::to_string(i);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(seeds[i].data(), 1, seeds[i].size(), f) != seeds[i].size() ||
        std::fclose(f) != 0) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
      return 73;
    }
  }
  return 0;
}
