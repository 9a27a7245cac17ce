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
//   hazeloop-framehash --lines [OPTIONS] the same lines for the set-up that the
//                                        options give, labelled "run" (every
//                                        picture and the sound digested: the
//                                        whole work of a reference run)
//   hazeloop-framehash [OPTIONS]         one line per retrace (index, video mode,
//                                        FrameDigest, song order and row) for the
//                                        first --frames N (500 by default)
//
// OPTIONS: the set-up options of every program (setup_options.h) and
// --frames. Natively CLI11 reads them; the WebAssembly build, which catches
// no C++ exceptions, reads the same rows itself.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framehash/reference_setups.h"
#include "machine/sink.h"
#include "output/exit_codes.h"
#include "start/show_digest.h"
#include "start/show_start.h"

#ifndef __EMSCRIPTEN__
#include "start/cli_options.h"
#endif

namespace {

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

  // The pictures only.
  machine::SinkTakes Takes() const override { return {machine::SinkTakes::kNeverTime, 0}; }

  void OnFrame(const machine::Frame& f) override {
    const host::SongPosition p = host::DemoShow().position();
    std::printf("%" PRIu64 " %02x %016" PRIx64 " %u %u\n", f.index, unsigned(f.mode),
                host::FrameDigest(f), unsigned(p.order), unsigned(p.row));
    if (long(f.index) + 1 >= frames_) Finish("end frames 0\n");
  }
  void OnExit(int code) override { Finish("end exit " + std::to_string(code) + "\n"); }

 private:
  long frames_;
};

struct Command {
  host::Setup setup;
  bool list = false;      // --setups
  std::string reference;  // --setup NAME
  std::string sound_to;   // --sound-to FILE
  bool lines = false;     // --lines
  std::string options;    // the set-up options given, as one line
  long frames = 500;      // --frames N
  int options_given = 0;  // of the set-up and --frames
};

std::vector<host::OptionRow> Rows(Command& c) {
  std::vector<host::OptionRow> rows = host::SetupOptionRows(c.setup);
  for (host::OptionRow& row : rows) {
    auto read = row.read;
    row.read = [read, &c, name = row.name, flag = row.value_name.empty()](const std::string& v) {
      ++c.options_given;
      c.options += " " + name + (flag ? "" : " " + v);
      return read(v);
    };
  }
  const char* g = "Reference lines";
  rows.push_back({"--setups", "", "List the reference set-ups: name and options", g,
                  [&c](const std::string&) -> std::string {
                    c.list = true;
                    return "";
                  }});
  rows.push_back({"--setup", "NAME", "Print the reference lines of set-up NAME", g,
                  [&c](const std::string& v) -> std::string {
                    if (!host::web::FindReferenceSetup(v)) return "not a reference set-up";
                    c.reference = v;
                    return "";
                  }});
  rows.push_back({"--lines", "", "The reference lines of the set-up that the options give", g,
                  [&c](const std::string&) -> std::string {
                    c.lines = true;
                    return "";
                  }});
  rows.push_back({"--sound-to", "FILE",
                  "With --setup: write the sound the lines digest there, raw 16-bit stereo", g,
                  [&c](const std::string& v) -> std::string {
                    c.sound_to = v;
                    return "";
                  }});
  rows.push_back({"--frames", "N", "One line per retrace for the first N (default 500)",
                  "Frame digests", [&c](const std::string& v) -> std::string {
                    ++c.options_given;
                    char* end = nullptr;
                    const long n = std::strtol(v.c_str(), &end, 10);
                    if (v.empty() || *end != '\0' || n < 1 || n > 10000000)
                      return "not a number of frames from 1";
                    c.frames = n;
                    return "";
                  }});
  return rows;
}

// Reads the command line; returns one line when it cannot.
std::string Read(int argc, char** argv, Command& c) {
  const std::vector<host::OptionRow> rows = Rows(c);
#ifdef __EMSCRIPTEN__
  std::string error = host::ReadOptionRows(rows, argc, argv);
#else
  CLI::App app{"hazeloop-framehash: digests of what the show shows and plays",
               "hazeloop-framehash"};
  host::AddOptionRows(app, rows);
  std::string error;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    std::exit(0);
  } catch (const CLI::ParseError& e) {
    error = e.what();
  }
#endif
  if (!error.empty()) return error;
  if (!c.reference.empty() && (c.options_given > 0 || c.lines))
    return "--setup NAME takes only --sound-to FILE";
  if (!c.sound_to.empty() && c.reference.empty()) return "--sound-to goes with --setup NAME";
  return host::FinishSetup(c.setup, host::DemoShow().step_count);
}

}  // namespace

int main(int argc, char** argv) {
  Command c;
  const std::string error = Read(argc, argv, c);
  if (!error.empty()) {
    std::fprintf(stderr, "hazeloop-framehash: %s\n", error.c_str());
    return host::kExitUsage;
  }
  if (c.list) {
    for (int i = 0; i < host::web::kReferenceSetupCount; ++i)
      std::printf("%s %s\n", host::web::kReferenceSetups[i].label,
                  host::web::kReferenceSetups[i].options);
    return 0;
  }
  if (!c.reference.empty()) {
    std::FILE* sound = nullptr;
    if (!c.sound_to.empty() && !(sound = std::fopen(c.sound_to.c_str(), "wb"))) {
      std::fprintf(stderr, "hazeloop-framehash: --sound-to %s: cannot create the file\n",
                   c.sound_to.c_str());
      return host::kExitCannotCreate;
    }
    host::web::RunReferenceSetup(
        *host::web::FindReferenceSetup(c.reference),
        [sound](const std::string& lines) {
          if (sound && std::fclose(sound) != 0) {
            std::fprintf(stderr, "hazeloop-framehash: writing the sound failed\n");
            std::exit(host::kExitWriteFailed);
          }
          Finish(lines);
        },
        sound);
    return 0;
  }
  if (c.lines) {
    host::web::RunReferenceSetup({"run", c.options.c_str()}, Finish);
    return 0;
  }
  FrameSink sink(c.frames);
  const int code = host::StartShow(host::DemoShow(), c.setup, sink);
  std::printf("end return %d\n", code);
  return 0;
}
