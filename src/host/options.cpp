// The command line, parsed with CLI11: every option checked before anything
// runs, one message and exit code 64 for anything it cannot take.
#include "host/options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "host/exit_codes.h"

#ifndef HAZELOOP_VERSION
// The build may define the version; without it --version prints "hazeloop unknown".
#define HAZELOOP_VERSION "unknown"
#endif

namespace host {

namespace {

// Matched exactly, upper and lower case included. The list is repeated by hand in the --sound help
// text, so a new name belongs in both.
const std::vector<std::string> kSoundNames = {"sb16", "sbpro",    "sb2",     "sb200", "sb1",
                                              "gus",  "gus+sb16", "speaker", "lpt"};

// libx264's speed presets, fastest first.
const std::vector<std::string> kPresets = {"ultrafast", "superfast", "veryfast", "faster",
                                           "fast",      "medium",    "slow",     "slower",
                                           "veryslow",  "placebo"};

// A port address in hex, as the cards' jumpers and the BLASTER variable give
// it: "220", "220h" or "0x220".
uint16_t ParsePort(const std::string& option, const std::string& text, bool gus) {
  std::string s = text;
  // The length test leaves a bare "0x" alone. It then fails below, because stoul reads only its
  // "0".
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
  if (!s.empty() && (s.back() == 'h' || s.back() == 'H')) s.pop_back();
  size_t used = 0;
  unsigned long v = 0;
  try {
    // `used` tells how far the number reached, so trailing text is refused: "22z" stops after 2 of
    // 3 characters. When stoul throws, for no digits or for a number too large, used = 0 leads to
    // the same message.
    v = std::stoul(s, &used, 16);
  } catch (const std::exception&) {
    used = 0;
  }
  if (s.empty() || used != s.size())
    throw CLI::ValidationError(option, "'" + text + "' is not a hex port address such as 220");
  // The highest base differs by card, 260 for the UltraSound and 280 for the Sound Blaster. Bases
  // go in steps of 10 hex, so 225 is refused, and the message prints the limit that applied.
  unsigned long last = gus ? 0x260 : 0x280;
  if (v < 0x210 || v > last || v % 0x10 != 0) {
    char range[64];
    std::snprintf(range, sizeof range, "210, 220, ... %lX", last);
    throw CLI::ValidationError(
        option, "'" + text + "' is not a port the card can use (" + std::string(range) + ")");
  }
  // The range check above keeps the value at or below 0x280, so nothing is lost in the narrowing.
  return uint16_t(v);
}

// HH:MM:SS, 24-hour, as hundredths of a second after midnight.
uint32_t ParseTimeOfDay(const std::string& text) {
  unsigned h = 0, m = 0, s = 0;
  char tail = 0;
  // The extra %c catches anything after the seconds by raising the count to 4. The length test in
  // the next line asks for the full eight characters, so "1:02:03" is refused.
  int n = std::sscanf(text.c_str(), "%2u:%2u:%2u%c", &h, &m, &s, &tail);
  if (n != 3 || text.size() != 8 || h > 23 || m > 59 || s > 59)
    throw CLI::ValidationError("--time", "'" + text + "' is not a time of day HH:MM:SS");
  // 20:00:00 is 72000 seconds, or 7200000 hundredths; the largest result, 8639900 for 23:59:59,
  // fits easily in 32 bits.
  return ((h * 60 + m) * 60 + s) * 100;
}

// A rate such as 60, 29.97 or 70.086, kept exact to a thousandth.
FrameRate ParseRate(const std::string& text) {
  size_t used = 0;
  double v = 0;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // Written as a negated "in range" so that NaN, which fails every comparison, is refused too. An
  // empty text gets past the length test with used = 0 but is stopped here, because v is still 0.
  if (used != text.size() || !(v >= 1.0 && v <= 240.0))
    throw CLI::ValidationError("--fps", "'" + text + "' is not a frame rate from 1 to 240");
  // Thousandths first, then common tens are taken out: 29.97 becomes 29970/1000 and then 2997/100,
  // 60 becomes 60/1, and 70.086 stays 70086/1000. Finer digits are rounded away.
  int num = int(std::lround(v * 1000.0)), den = 1000;
  while (num % 10 == 0 && den > 1) num /= 10, den /= 10;
  return FrameRate{num, den};
}

// KEY@FRAME: tap KEY when retrace FRAME starts.
ScriptedKey ParseScriptedKey(const std::string& text) {
  size_t at = text.find('@');
  // Throws and does not return, so the code after each call may rely on what was checked, such as
  // `key` holding a value.
  auto fail = [&](const std::string& why) {
    throw CLI::ValidationError("--press", "'" + text + "' " + why);
  };
  if (at == std::string::npos || at == 0 || at + 1 == text.size())
    fail("is not KEY@FRAME (for example escape@700)");
  std::optional<PcKey> key = FindKeyName(text.substr(0, at));
  if (!key) fail("names no key (keys: " + KeyNameList() + ")");
  std::string frame = text.substr(at + 1);
  // Digits only, and at most 12 of them, so stoull below can neither stop early nor overflow. The
  // text is not empty, because an '@' at the very end was refused above.
  if (frame.find_first_not_of("0123456789") != std::string::npos || frame.size() > 12)
    fail("has no frame number after '@'");
  return ScriptedKey{std::stoull(frame), *key};
}

std::string CpuHelp() {
  std::string s = "CPU speed model of the virtual PC:";
  // Built from the model table, so a new model shows up in the help by itself. The two spaces
  // before each name matter to Wrap, which indents continuation lines from them.
  for (int i = 0; i < machine::kCpuModelCount; ++i) {
    const machine::CpuModel& m = machine::kCpuModels[i];
    s += "\n  " + std::string(m.name) + ": " + std::string(m.description);
  }
  return s;
}

// Help with one type label per option ("--cpu NAME") and descriptions
// wrapped to the terminal's usual width.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* opt) const override {
    // Flags take no value and so get no label.
    if (opt->get_type_size() == 0) return "";
    // CLI11 appends the checks to the label ("N:{5,6,7}"); the help names
    // the values in the description instead.
    std::string type = opt->get_type_name();
    // This label contains colons itself, and the cut at the first colon below would shorten it to
    // "HH".
    if (type.rfind("HH:MM:SS", 0) == 0) return " HH:MM:SS";
    return " " + type.substr(0, type.find(':'));
  }
  std::string make_option_desc(const CLI::Option* opt) const override {
    // With the column width of 28 set in Parser, descriptions get 72 columns of a 100-column line.
    return Wrap(opt->get_description(), 100 - get_column_width());
  }

 private:
  // Each line of `text` wrapped at `width`; a wrapped line keeps the
  // indentation of the line it continues.
  static std::string Wrap(const std::string& text, size_t width) {
    std::string out;
    size_t start = 0;
    // `<=` lets an empty text, or the empty piece after a final newline, pass through once; the
    // break at the end of the text is what leaves the loop.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      size_t indent = line.find_first_not_of(' ');
      if (indent == std::string::npos) indent = 0;
      while (line.size() > width) {
        // Looks backwards from `width`, so the piece before the space is at most `width`
        // characters long; a space exactly there gives a full line.
        size_t cut = line.rfind(' ', width);
        if (cut == std::string::npos || cut <= indent) break;
        out += line.substr(0, cut) + "\n";
        // The space at the cut is dropped and the rest starts two columns deeper than the original
        // line: a CPU model indented by 2 continues at 4.
        line = std::string(indent + 2, ' ') + line.substr(cut + 1);
      }
      out += line;
      if (end == text.size()) break;
      out += "\n";
      start = end + 1;
    }
    return out;
  }
};

// Printed below the options by --help. The keys and exit codes are plain text, so a change to
// either in the program has to be repeated here.
const char* kFooter = R"(Without options the show plays in a window with sound. Keys go to the
virtual PC's keyboard (Escape ends the show), except the window's own:
  Space or Pause   pause and resume
  + and -          volume up and down (the keypad's too); M mutes
  F12              save a screenshot: a PNG in the current folder
  F11, Alt+Enter   full screen on and off
Closing the window or Ctrl+C ends the show as Escape does. At the end the
window shows the show's last screen, with its farewell line, until a key is
pressed.

Exit codes: the show's own 0 (its end, or Escape), 2 (its music failed to
load), 203 (out of memory), 255 (no coprocessor); the program's 64 (bad
options), 69 (no display), 70 (the virtual PC stopped), 71 (an encoder
failed), 73 (an output cannot be created), 74 (writing an output failed, for
example a full disk), 130 (a recording interrupted by a signal).)";

struct Parser {
  CLI::App app{"hazeloop: a 1990s DOS demo on a small virtual PC, in a window or to video files.",
               "hazeloop"};
  Options& o;
  std::string cpu = std::string(machine::DefaultCpuModel().name);
  bool no_fpu = false;
  std::vector<std::string> presses;
  int step = 1;
  // Read as int: CLI11 would take a uint8_t for a character.
  int sb_irq, sb_dma, sb_hdma;

  explicit Parser(Options& options)
      : o(options),
        sb_irq(options.machine.sound.sb_irq),
        sb_dma(options.machine.sound.sb_dma),
        sb_hdma(options.machine.sound.sb_hdma) {
    app.set_version_flag("--version", std::string("hazeloop ") + HAZELOOP_VERSION,
                         "Print the version and exit");
    // Has to come before column_width, which is set on whichever formatter is installed at that
    // moment.
    app.formatter(std::make_shared<HelpFormatter>());
    app.get_formatter()->column_width(28);
    app.footer(kFooter);

    std::vector<std::string> cpus;
    for (int i = 0; i < machine::kCpuModelCount; ++i)
      cpus.emplace_back(machine::kCpuModels[i].name);

    const char* mg = "Machine";
    app.add_option("--cpu", cpu, CpuHelp())
        ->type_name("NAME")
        ->check(CLI::IsMember(cpus))
        ->group(mg);
    app.add_flag("--no-fpu", no_fpu, "A machine without a numeric coprocessor")->group(mg);
    app.add_option("--sound", o.machine.sound.name,
                   "The sound hardware: sb16 (the default), sbpro, sb2, sb200, sb1, gus, "
                   "gus+sb16, speaker (no card), lpt (a DAC on the printer port)")
        ->type_name("NAME")
        ->check(CLI::IsMember(kSoundNames))
        ->group(mg);
    // Goes through a function because the value needs its own parser. ParsePort reports with
    // CLI::ValidationError, so a bad port ends in the same handler as CLI11's own checks.
    app.add_option_function<std::string>(
           "--sb-base",
           [this](const std::string& v) {
             o.machine.sound.sb_base = ParsePort("--sb-base", v, false);
           },
           "Sound Blaster base port, hex: 210 to 280 in steps of 10 (default 220)")
        ->type_name("HEX")
        ->group(mg);
    app.add_option("--sb-irq", sb_irq, "Sound Blaster IRQ line: 2, 3, 5 (the default), 7 or 10")
        ->type_name("IRQ")
        ->check(CLI::IsMember(std::vector<int>{2, 3, 5, 7, 10}))
        ->group(mg);
    app.add_option("--sb-dma", sb_dma, "Sound Blaster 8-bit DMA channel: 0, 1 (the default) or 3")
        ->type_name("N")
        ->check(CLI::IsMember(std::vector<int>{0, 1, 3}))
        ->group(mg);
    app.add_option("--sb-hdma", sb_hdma,
                   "Sound Blaster 16 16-bit DMA channel: 5 (the default), 6 or 7")
        ->type_name("N")
        ->check(CLI::IsMember(std::vector<int>{5, 6, 7}))
        ->group(mg);
    app.add_option_function<std::string>(
           "--gus-base",
           [this](const std::string& v) {
             o.machine.sound.gus_base = ParsePort("--gus-base", v, true);
           },
           "UltraSound base port, hex: 210 to 260 in steps of 10 (default 240)")
        ->type_name("HEX")
        ->group(mg);
    app.add_option_function<std::string>(
           "--time",
           [this](const std::string& v) {
             // time_given is set beside the value, so a time typed by the user can be told from
             // the default even when the two are equal.
             o.machine.time_of_day_cs = ParseTimeOfDay(v);
             o.time_given = true;
           },
           "Time of day at power-on (default: the clock's in the window, 20:00:00 when "
           "recording, so that recordings repeat exactly)")
        ->type_name("HH:MM:SS")
        ->group(mg);
    app.add_option("--step", step, "Start the show at step N of its timeline (default 1)")
        ->type_name("N")
        ->check(CLI::PositiveNumber)
        ->group(mg);

    const char* wg = "Window";
    CLI::Option* fullscreen =
        app.add_flag("--fullscreen", o.fullscreen, "Start in full screen")->group(wg);
    CLI::Option* wscale =
        app.add_option("--window-scale", o.window_scale, "Window size: 320x240 times N (default 3)")
            ->type_name("N")
            ->check(CLI::Range(1, 8))
            ->group(wg);
    CLI::Option* stats =
        app.add_flag("--stats", o.stats,
                     "At the end, print the frames shown and dropped and the measured latency "
                     "from the virtual retrace to the speaker")
            ->group(wg);
    CLI::Option* exit_at_end =
        app.add_flag("--exit-at-end", o.exit_at_end,
                     "At the end, show the show's last screen for 3 seconds and exit, instead of "
                     "waiting for a key (for scripts)")
            ->group(wg);

    const char* rg = "Recording";
    CLI::Option* record =
        app.add_option("--record", o.record,
                       "Record the show, headless and as fast as possible, to an MP4 file "
                       "(H.264 and AAC)")
            ->type_name("FILE.mp4")
            ->group(rg);
    CLI::Option* frames =
        app.add_option("--record-frames", o.record_frames,
                       "Record every frame as DIR/frame-NNNNNN.png (8-bit palette), with "
                       "DIR/frames.csv (frame, time_us, order, row) and DIR/audio.wav")
            ->type_name("DIR")
            ->group(rg);
    CLI::Option* headless =
        app.add_flag("--headless", o.headless,
                     "Run the show with no window and no files, as fast as possible")
            ->group(rg);
    CLI::Option* fps = app.add_option_function<std::string>(
                              "--fps", [this](const std::string& v) { o.fps = ParseRate(v); },
                              "Video frame rate (default 70.086, the display's own)")
                           ->type_name("RATE")
                           ->group(rg);
    CLI::Option* scale =
        app.add_option("--scale", o.scale, "Video size: 320x240 times N, 4:3 (default 3: 960x720)")
            ->type_name("N")
            ->check(CLI::Range(1, 8))
            ->group(rg);
    CLI::Option* crf =
        app.add_option("--crf", o.crf, "H.264 quality, 0 (lossless) to 51 (default 18)")
            ->type_name("N")
            ->check(CLI::Range(0, 51))
            ->group(rg);
    CLI::Option* preset = app.add_option("--preset", o.preset,
                                         "H.264 encoder speed preset, ultrafast to veryslow "
                                         "(default veryfast)")
                              ->type_name("NAME")
                              ->check(CLI::IsMember(kPresets))
                              ->group(rg);
    CLI::Option* chroma =
        app.add_flag("--full-chroma", o.full_chroma,
                     "Keep every pixel's own colour (H.264 4:4:4; plays in VLC, mpv, Firefox "
                     "and Chrome, not in Safari or QuickTime)")
            ->group(rg);
    // Grouped with the recording options in the help but not tied to --record below, since it
    // limits the window as well.
    app.add_option("--max-seconds", o.max_seconds,
                   "Stop after S seconds of virtual time (the window too)")
        ->type_name("S")
        ->check(CLI::PositiveNumber)
        ->group(rg);

    // Collected as text and parsed in Finish. The delimiter splits "escape@700,space@900" into two
    // entries, the same as giving the option twice.
    app.add_option("--press", presses,
                   "Tap KEY on the virtual keyboard when retrace FRAME starts (frame 0 is the "
                   "first); a comma-separated list, or the option repeated. Keys: " +
                       KeyNameList())
        ->type_name("KEY@FRAME")
        ->delimiter(',')
        ->group("Testing");

    // Each window option refuses each way of running without a window. The three recording modes
    // are not set against one another here, so they can be combined.
    for (CLI::Option* w : {fullscreen, wscale, stats, exit_at_end})
      for (CLI::Option* r : {record, frames, headless}) w->excludes(r);
    // These shape the encoded video and therefore require --record; --record-frames alone does not
    // satisfy them.
    for (CLI::Option* v : {fps, scale, crf, preset, chroma}) v->needs(record);
  }

  // Run once, after a successful parse. Values that CLI11 could not store directly are converted
  // here.
  void Finish() {
    // The name is either the default model's or one that passed the IsMember check, so it comes
    // from the same table that is searched.
    o.machine.cpu = machine::FindCpuModel(cpu);
    o.machine.fpu = !no_fpu;
    // The checks allow no value above 10 for the IRQ and DMA options, so they fit in 8 bits.
    o.machine.sound.sb_irq = uint8_t(sb_irq);
    o.machine.sound.sb_dma = uint8_t(sb_dma);
    o.machine.sound.sb_hdma = uint8_t(sb_hdma);
    // A malformed entry throws CLI::ValidationError from here, which is why ParseOptions calls
    // Finish inside its try block. Keys are appended in the order given, not sorted by frame.
    for (const std::string& p : presses) o.keys.push_back(ParseScriptedKey(p));
    // Copied only when --step was typed; otherwise o.step keeps what it held, so "not given" stays
    // distinct from step 1.
    if (app.count("--step")) o.step = step;
  }
};

}  // namespace

ParseOutcome ParseOptions(int argc, const char* const* argv, Options& options, std::ostream& out,
                          std::ostream& err) {
  // The parser writes straight into `options`, so after an error they may be partly filled and
  // should be used only when the outcome's first member is true. The help and version handlers
  // must stand before the ParseError one: both exceptions derive from it and would otherwise be
  // reported as usage errors.
  Parser p(options);
  try {
    p.app.parse(argc, argv);
    p.Finish();
  } catch (const CLI::CallForHelp&) {
    out << p.app.help();
    return ParseOutcome{false, 0};
  } catch (const CLI::CallForVersion& e) {
    // For this exception what() holds the version text given to set_version_flag. Like the help it
    // goes to `out` with code 0, while errors go to `err`.
    out << e.what() << "\n";
    return ParseOutcome{false, 0};
  } catch (const CLI::ParseError& e) {
    err << "hazeloop: " << e.what() << "\n"
        << "Run 'hazeloop --help' for the options.\n";
    return ParseOutcome{false, kExitUsage};
  }
  return ParseOutcome{true, 0};
}

std::string HelpText() {
  // The parser needs an Options to bind to, and a throwaway one serves. Nothing is parsed; the
  // text comes from the declared options, just as for --help.
  Options o;
  Parser p(o);
  return p.app.help();
}

}  // namespace host
