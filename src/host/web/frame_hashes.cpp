// hazeloop-framehash: runs the show on the virtual PC with no real-time host
// and prints one line per retrace (index, video mode, a 64-bit FNV-1a hash of
// the picture and the palette, the song order and row) for the first N
// frames. Built natively and as
// WebAssembly (run by node), it shows that both builds of the machine make
// the same pictures.
//
// Options: the set-up (--sound, --cpu, --no-fpu, --time, --step) and
// --frames N (500 by default).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo/demo_runtime.h"
#include "host/web/setup_args.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "player/frontend.h"
#include "player/song.h"

namespace {

uint64_t Fnv1a(uint64_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

class HashSink : public machine::HostSink {
 public:
  explicit HashSink(long frames) : frames_(frames) {}

  void OnFrame(const machine::Frame& f) override {
    uint64_t h = 0xCBF29CE484222325ull;
    h = Fnv1a(h, &f.mode, 1);
    if (f.pixels) h = Fnv1a(h, f.pixels, 64000);
    if (f.text) h = Fnv1a(h, f.text, 80 * 25 * 2);
    h = Fnv1a(h, f.palette, 768);
    std::printf("%" PRIu64 " %02x %016" PRIx64 " %u %u\n", f.index, unsigned(f.mode), h,
                unsigned(SongOrder()), unsigned(SongRow()));
    if (long(f.index) + 1 >= frames_) End("frames", 0);
  }

  // The run ends here whether or not the program can be unwound (the
  // WebAssembly build has no C++ exceptions).
  void OnExit(int code) override { End("exit", code); }

 private:
  [[noreturn]] static void End(const char* why, int code) {
    std::printf("end %s %d\n", why, code);
    std::fflush(stdout);
    std::exit(0);
  }

  long frames_;
};

}  // namespace

int main(int argc, char** argv) {
  host::web::SetupArgs args;
  std::string error;
  if (!host::web::ParseSetupArgs(argc, argv, args, error)) {
    std::fprintf(stderr, "hazeloop-framehash: %s\n", error.c_str());
    return 64;
  }
  HashSink sink(args.frames);
  machine::SetHost(&sink);
  int code = machine::MachineRun(args.machine, DemoMain, [&args] {
    if (args.step >= 1 && args.step <= kShowSteps) StartStep = args.step;
    // A DAC on the printer port cannot be detected: the machine that has one
    // runs the program built for it.
    DacBuild = args.machine.sound.has_printer_port_dac();
  });
  std::printf("end return %d\n", code);
  return 0;
}
