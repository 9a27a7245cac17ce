// hazeloop-poster OUT.png: the web page's poster, a frame of the show at
// 4:3. It plays the show headless on the default machine up to one frame of
// the discharge scene (the one docs/show-frame.png shows) and writes it as
// an 8-bit palette PNG of 1600x1200: each pixel five wide and six tall, the
// shape a VGA monitor gave mode 13h, so that the picture stays sharp at any
// size the page scales it to. It depends on the one start of the show
// (show_start.h), the host's Screen and the output library's PNG writer.
//
// hazeloop-poster --credits and --sound-options print the page's other
// parts from the program's own tables, as HTML: the show's credit lines (as
// CreditsScene draws them) as list items, and the machine's sound set-ups
// (machine::kSoundSetups, what --sound takes) as the chooser's options.
// --setup-options prints the names of the set-up options (the parameters of
// the page's address that it passes on to the program), --steps the show's
// steps in an uninterrupted run on the default set-up as a JSON list of
// [step, name, retrace, seconds] for an HTML attribute, and --show-end the
// second at which that run ends (the page's timeline).
//
// Native only: the web build runs it from the native build
// (HAZELOOP_POSTER_TOOL).
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "demo/scenes.h"
#include "machine/sound_setup.h"
#include "machine/types.h"
#include "output/errors.h"
#include "output/exit_codes.h"
#include "output/png_file.h"
#include "start/screen.h"
#include "start/setup_options.h"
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

// Text for HTML: the markup's own characters as entities.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void PrintCredits() {
  for (const uint8_t* line : CreditLines) {
    const std::string_view text(reinterpret_cast<const char*>(line + 1), line[0]);
    std::printf("<li>%s</li>", Escaped(text).c_str());
  }
  std::printf("\n");
}

void PrintSoundOptions() {
  for (int i = 0; i < machine::kSoundSetupCount; ++i) {
    const machine::SoundSetupModel& s = machine::kSoundSetups[i];
    std::printf("<option value=\"%s\">%s</option>", Escaped(s.name).c_str(),
                Escaped(s.description).c_str());
  }
  std::printf("\n");
}

void PrintSetupOptions() {
  host::Setup setup;
  const char* gap = "";
  for (const host::OptionRow& row : host::SetupOptionRows(setup)) {
    std::printf("%s%s", gap, Escaped(row.name.substr(2)).c_str());  // without the "--"
    gap = " ";
  }
  std::printf("\n");
}

double Seconds(machine::VTime t) {
  return double(t) / double(machine::kPsPerSecond);
}

void PrintSteps(const host::Timeline& t) {
  std::string out = "[";
  for (const host::StepStart& s : t.steps) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", Seconds(host::RetraceTime(s.retrace)));
    if (out.size() > 1) out += ',';
    out += '[';
    out += std::to_string(s.step);
    out += ",\"";
    out += s.name;
    out += "\",";
    out += std::to_string(s.retrace);
    out += ',';
    out += seconds;
    out += ']';
  }
  std::printf("%s]\n", Escaped(out).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc == 2 ? argv[1] : "";
  if (what == "--credits") {
    PrintCredits();
    return 0;
  }
  if (what == "--sound-options") {
    PrintSoundOptions();
    return 0;
  }
  if (what == "--setup-options") {
    PrintSetupOptions();
    return 0;
  }
  if (what == "--steps" || what == "--show-end") {
    try {
      const host::Timeline t = host::FindTimeline(host::DemoShow(), host::Setup{});
      if (what == "--steps")
        PrintSteps(t);
      else
        std::printf("%.6f\n", Seconds(t.end));
    } catch (const host::HostError& e) {
      std::fprintf(stderr, "hazeloop-poster: %s\n", e.what());
      return e.exit_code;
    }
    return 0;
  }
  if (argc != 2 || what.starts_with("-")) {
    std::fprintf(stderr,
                 "usage: hazeloop-poster OUT.png | --credits | --sound-options | --setup-options | "
                 "--steps | --show-end\n");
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
