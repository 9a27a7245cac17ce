// xmp_trace: libxmp's side of the ProTracker core's check on real modules.
// Plays a module with libxmp in ProTracker mode tick by tick and writes one
// JSON line per tick in the shape of `hazeloop-mod trace`: the row that the
// tick plays, and each channel's period (libxmp's, rounded), volume and
// sample; libxmp reports a channel whose sample has ended as volume 0, and
// "active" is its volume above 0. Stops at libxmp's own song end.
//   xmp_trace MODULE [MAX_TICKS]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "protracker/xmp_ticks.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: xmp_trace MODULE [MAX_TICKS]\n");
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  const int max_ticks = argc > 2 ? std::atoi(argv[2]) : 1 << 20;
  std::string error;
  const std::vector<pttest::Tick> ticks = pttest::XmpTicks(bytes, max_ticks, &error);
  if (ticks.empty()) {
    std::fprintf(stderr, "xmp_trace: %s: %s\n", argv[1],
                 error.empty() ? "no ticks" : error.c_str());
    return 2;
  }
  for (size_t t = 0; t < ticks.size(); ++t) {
    std::printf("{\"tick\": %zu, \"order\": %d, \"row\": %d, \"speed\": %d, \"channels\": [", t + 1,
                ticks[t].order, ticks[t].row, ticks[t].speed);
    for (size_t ch = 0; ch < ticks[t].channels.size(); ++ch) {
      const pttest::ChannelTick& c = ticks[t].channels[ch];
      std::printf(
          "%s{\"period\": %d, \"volume\": %d, \"sample\": %d, \"effect\": 0, \"param\": 0, "
          "\"position\": 0, \"active\": %d}",
          ch ? ", " : "", c.period, c.volume, c.sample, c.volume > 0 ? 1 : 0);
    }
    std::printf("]}\n");
  }
  return 0;
}
