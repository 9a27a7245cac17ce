// hazeloop-framehash: runs the show on the virtual PC with no real-time host
// and prints digests of what it shows and plays. Built natively and as
// WebAssembly (run by node), so that both builds can be held against the
// same reference file and against each other.
//
//   hazeloop-framehash --setups          the reference set-ups: name and options
//   hazeloop-framehash --setup NAME [--sound-to FILE]
//                                        that set-up's reference lines: one per
//                                        second of virtual time, then the summary
//                                        (tests/references/README.md); the host's
//                                        sound that they digest, as raw 16-bit
//                                        stereo at 48 kHz, to FILE
//   hazeloop-framehash [OPTIONS]         one line per retrace (index, video mode,
//                                        FrameDigest, song order and row) for the
//                                        first --frames N (500 by default)
//
// OPTIONS: the set-up (--sound, --cpu, --no-fpu, --time, --step) and --frames.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/show_digest.h"
#include "host/web/setup_args.h"
#include "machine/sink.h"
#include "player/song.h"

namespace {

constexpr int kExitUsage = 64;

// The run ends in the sinks whether or not the program can be unwound (the
// WebAssembly build has no C++ exceptions).
[[noreturn]] void Finish(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  std::exit(0);
}

class FrameSink : public machine::Sink {
 public:
  explicit FrameSink(long frames) : frames_(frames) {}

  void OnFrame(const machine::Frame& f) override {
    std::printf("%" PRIu64 " %02x %016" PRIx64 " %u %u\n", f.index, unsigned(f.mode),
                host::FrameDigest(f), unsigned(SongOrder()), unsigned(SongRow()));
    if (long(f.index) + 1 >= frames_) Finish("end frames 0\n");
  }
  void OnExit(int code) override { Finish("end exit " + std::to_string(code) + "\n"); }

 private:
  long frames_;
};

int Usage(const std::string& message) {
  std::fprintf(stderr, "hazeloop-framehash: %s\n", message.c_str());
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--setups") == 0) {
    for (int i = 0; i < host::web::kReferenceSetupCount; ++i)
      std::printf("%s %s\n", host::web::kReferenceSetups[i].label,
                  host::web::kReferenceSetups[i].options);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--setup") == 0) {
    const bool with_sound = argc == 5 && std::strcmp(argv[3], "--sound-to") == 0;
    if (argc != 3 && !with_sound) return Usage("--setup NAME takes only --sound-to FILE");
    const host::web::ReferenceSetup* setup = host::web::FindReferenceSetup(argv[2]);
    if (!setup) return Usage(std::string("--setup ") + argv[2] + ": not a reference set-up");
    std::FILE* sound = nullptr;
    if (with_sound && !(sound = std::fopen(argv[4], "wb")))
      return Usage(std::string("--sound-to ") + argv[4] + ": cannot create the file");
    host::web::RunReferenceSetup(
        *setup,
        [sound](const std::string& lines) {
          if (sound && std::fclose(sound) != 0) {
            std::fprintf(stderr, "hazeloop-framehash: writing the sound failed\n");
            std::exit(74);
          }
          Finish(lines);
        },
        sound);
  }
  host::web::SetupArgs args;
  std::string error;
  if (!host::web::ParseSetupArgs(argc, argv, args, error)) return Usage(error);
  FrameSink sink(args.frames);
  const int code = host::web::RunShow(args, sink);
  std::printf("end return %d\n", code);
  return 0;
}
