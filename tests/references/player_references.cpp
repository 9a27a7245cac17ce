// hazeloop_player_references: writes the player's reference lines, or a
// fixture module as a file for the module tool.
//   hazeloop_player_references                           every module's lines (player.txt)
//   hazeloop_player_references --write-module NAME FILE  the fixture module NAME
// Each run plays in a fresh copy of the process, as the test runs it.
#include <cstdio>
#include <cstring>
#include <string>

#include "references/player_reference.h"
#include "references/reference_support.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write-module") == 0) {
    const modtool::ModuleSource source = playerref::Module(argv[2]);
    if (source.bytes.empty() || std::string(argv[2]) == "embedded") {
      std::fprintf(stderr, "hazeloop_player_references: %s: not a fixture module\n", argv[2]);
      return 64;
    }
    FILE* f = std::fopen(argv[3], "wb");
    if (!f || std::fwrite(source.bytes.data(), 1, source.bytes.size(), f) != source.bytes.size() ||
        std::fclose(f) != 0) {
      std::fprintf(stderr, "hazeloop_player_references: cannot write %s\n", argv[3]);
      return 73;
    }
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: hazeloop_player_references [--write-module NAME FILE]\n");
    return 64;
  }
  std::printf(
      "# The player's reference lines: scripts/update-references.sh writes them and\n"
      "# tests/references/README.md describes them.\n");
  for (const std::string& module : playerref::ModuleNames()) {
    std::printf("# %s: %s\n", module.c_str(), playerref::ModuleAbout(module).c_str());
    for (const std::string& run : playerref::RunNames()) {
      std::fputs(playerref::Lines(module, run).c_str(), stdout);
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 74;
}
