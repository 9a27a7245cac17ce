// hazeloop-poster OUT.png: the web page's poster, a frame of the show at
// 4:3. It plays the show headless on the default machine up to one frame of
// the discharge scene (the one docs/show-frame.png shows) and writes it as
// an 8-bit palette PNG of 1600x1200: each pixel five wide and six tall, the
// shape a VGA monitor gave mode 13h, so that the picture stays sharp at any
// size the page scales it to. It depends on the one start of the show
// (show_start.h), the host's Screen and the output library's PNG writer.
// Native only: the web build runs it from the native build
// (HAZELOOP_POSTER_TOOL).
#include <cstdint>
#include <cstdio>

#include "output/errors.h"
#include "output/exit_codes.h"
#include "output/png_file.h"
#include "start/screen.h"
#include "start/show_start.h"

namespace {

constexpr uint64_t kPosterFrame = 3878;
constexpr int kScaleX = 5, kScaleY = 6;

struct PosterSink : machine::Sink {
  host::Screen poster;
  bool taken = false;

  // The one picture, and no sound.
  machine::SinkTakes Takes() const override {
    return {machine::SinkTakes::kNeverTime, kPosterFrame};
  }

  void OnFrame(const machine::Frame& f) override {
    if (f.index != kPosterFrame) return;
    host::Screen shown;
    host::ScreenFromFrame(f, shown);
    poster.rgb = shown.rgb;
    poster.width = shown.width * kScaleX;
    poster.height = shown.height * kScaleY;
    poster.pixels.resize(size_t(poster.width) * size_t(poster.height));
    for (int y = 0; y < poster.height; ++y)
      for (int x = 0; x < poster.width; ++x)
        poster.pixels[size_t(y) * size_t(poster.width) + size_t(x)] =
            shown.pixels[size_t(y / kScaleY) * size_t(shown.width) + size_t(x / kScaleX)];
    taken = true;
    throw host::HostStop{};  // nothing more of the show is needed
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hazeloop-poster OUT.png\n");
    return host::kExitUsage;
  }
  PosterSink sink;
  int code = 0;
  try {
    code = host::StartShow(host::DemoShow(), host::Setup{}, sink);
  } catch (const host::HostStop&) {
  }
  if (!sink.taken) {
    std::fprintf(stderr, "hazeloop-poster: the show ended (%d) before frame %llu\n", code,
                 static_cast<unsigned long long>(kPosterFrame));
    return 1;
  }
  try {
    host::WritePalettePng(argv[1], sink.poster.width, sink.poster.height, sink.poster.pixels.data(),
                          sink.poster.rgb.data(), /*smallest=*/true);
  } catch (const host::HostError& e) {
    std::fprintf(stderr, "hazeloop-poster: %s\n", e.what());
    return e.exit_code;
  }
  return 0;
}
