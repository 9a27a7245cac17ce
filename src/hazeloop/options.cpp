// The command line, parsed with CLI11: every option checked before anything
// runs, one line and exit code 64 for anything it cannot take.
#include "hazeloop/options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>

#include "media/window_keys.h"
#include "output/exit_codes.h"
#include "start/cli_options.h"

#ifndef HAZELOOP_VERSION
// Fallback for a build that defines no version. A definition must be a string literal, because it
// is appended to a std::string for --version.
#define HAZELOOP_VERSION "unknown"
#endif

namespace host {

namespace {

// libx264's speed presets, fastest first.
const std::vector<std::string> kPresets = {"ultrafast", "superfast", "veryfast", "faster",
                                           "fast",      "medium",    "slow",     "slower",
                                           "veryslow",  "placebo"};

// The window's and the video's sizes: 320x240 times 1 to 8.
const NumberRange<int> kScales{1, 8};

// A decimal number that is the whole of `text`, or nothing.
std::optional<double> ReadNumber(const std::string& text) {
  // std::stod stops at the first character it cannot use and reports in `used` how far it got. For
  // "60fps" that is 2 of 5 characters, so the comparison below refuses it. Text with no number and
  // a value out of double's range both throw, and both end as nullopt.
  size_t used = 0;
  double v = 0;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (used != text.size()) return std::nullopt;
  return v;
}

// A rate such as 60, 29.97 or 70.086, kept exact to a thousandth.
FrameRate ParseRate(const std::string& text) {
  // Unreadable text becomes 0, which the range test below refuses along with real values that are
  // too small, so one message serves both cases.
  const double v = ReadNumber(text).value_or(0);
  // Written as a negated range because std::stod also reads "nan": every comparison with NaN is
  // false, so the negation refuses it, where `v < 1.0 || v > 240.0` would let it through.
  if (!(v >= 1.0 && v <= 240.0))
    throw CLI::ValidationError("--fps", "'" + text + "' is not a frame rate from 1 to 240");
  // Thousandths first, then common factors of ten removed: 29.97 gives 29970/1000 and then
  // 2997/100, while 70.086 stays 70086/1000. The test on den stops 60000/1000 at 60/1; without it
  // the loop would go on to 6/0. Only tens are removed, so 62.5 ends as 625/10, not in lowest
  // terms.
  int num = int(std::lround(v * 1000.0)), den = 1000;
  while (num % 10 == 0 && den > 1) num /= 10, den /= 10;
  return FrameRate{num, den};
}

// KEY@FRAME: tap KEY when retrace FRAME starts.
ScriptedKey ParseScriptedKey(const std::string& text) {
  size_t at = text.find('@');
  // Does not return: the code after each check relies on the throw, for instance when it
  // dereferences `key`.
  auto fail = [&](const std::string& why) {
    throw CLI::ValidationError("--press", "'" + text + "' " + why);
  };
  // Refuses a missing '@', an empty key and an empty frame, so both substr calls below yield at
  // least one character.
  if (at == std::string::npos || at == 0 || at + 1 == text.size())
    fail("is not KEY@FRAME (for example escape@700)");
  std::optional<PcKey> key = FindKeyName(text.substr(0, at));
  if (!key) fail("names no key (keys: " + KeyNameList() + ")");
  std::string frame = text.substr(at + 1);
  // Digits only, because std::stoull would also take leading blanks and a sign, and would wrap
  // "-1" to a huge frame. Twelve digits at most keeps the value far inside 64 bits, so the
  // conversion cannot throw. A second '@' lands in this part and is refused here too.
  if (frame.find_first_not_of("0123456789") != std::string::npos || frame.size() > 12)
    fail("has no frame number after '@'");
  return ScriptedKey{std::stoull(frame), *key};
}

// Help with one type label per option ("--cpu NAME") and descriptions
// wrapped to the terminal's usual width.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* opt) const override {
    // A type size of 0 marks a flag, which takes no value and so gets no label.
    if (opt->get_type_size() == 0) return "";
    // CLI11 appends the checks to the label ("N:{5,6,7}"); the help names
    // the values in the description instead.
    std::string type = opt->get_type_name();
    // This label has colons of its own, and the cut at the first colon below would leave just
    // "HH". rfind with position 0 tests whether the label starts with the text.
    if (type.rfind("HH:MM:SS", 0) == 0) return " HH:MM:SS";
    return " " + type.substr(0, type.find(':'));
  }
  std::string make_option_desc(const CLI::Option* opt) const override {
    // The descriptions get what the option column leaves of 100 characters: with the column width
    // of 28 set in Parser, 72.
    return Wrap(opt->get_description(), 100 - get_column_width());
  }

 private:
  // Each line of `text` wrapped at `width`; a wrapped line keeps the
  // indentation of the line it continues.
  static std::string Wrap(const std::string& text, size_t width) {
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      // Measured once per input line, before any cutting. A line that is empty or all blanks
      // counts as not indented.
      size_t indent = line.find_first_not_of(' ');
      if (indent == std::string::npos) indent = 0;
      while (line.size() > width) {
        // The last space at or before index `width`, so the piece put out is at most `width`
        // characters long. The space itself is dropped.
        size_t cut = line.rfind(' ', width);
        if (cut == std::string::npos || cut <= indent) break;
        out += line.substr(0, cut) + "\n";
        // Continuations start two columns deeper than the line they continue. `indent` is not
        // updated, so the extra two do not add up: a line indented by 2 continues at 4, however
        // often it is cut.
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

// The footer of --help: the window, its keys (the window's own table) and
// the exit codes.
std::string Footer() {
  // The exit codes in this text are written out by hand, not taken from the constants in
  // exit_codes.h, so a code changed there has to be changed here as well.
  return "Without options the show plays in a window with sound. Keys go to the\n"
         "virtual PC's keyboard (Escape ends the show), except the window's own:\n" +
         WindowKeysText(25, "  ") +
         R"(The timeline over the bottom of the picture shows when the mouse moves
and while paused. Closing the window (its close button, Alt+F4), Ctrl+C or
SIGTERM ends the show as Escape does. At the end the window shows the
show's last screen, with its farewell line, until a key is pressed. The
volume, mute and window size are remembered in $XDG_CONFIG_HOME/hazeloop/.

Exit codes: the show's own 0 (its end, or Escape), 2 (its music failed to
load), 203 (out of memory), 255 (no coprocessor); the program's 64 (bad
options), 69 (no display), 70 (the virtual PC stopped), 71 (an encoder
failed), 73 (an output cannot be created), 74 (writing an output failed, for
example a full disk), 130 (a recording interrupted by a signal).)";
}

// Binds the command line to an Options. The constructor only registers options; app.parse then
// writes the values straight into `o`, and Finish, which must come after it, does the checks that
// need several options or the show. The app keeps references into `o` and `presses`, and the --fps
// callback keeps `this`, so a Parser has to stay where it was built and must not outlive the
// Options.
struct Parser {
  CLI::App app{"hazeloop: a 1990s DOS demo on a small virtual PC, in a window or to video files.",
               "hazeloop"};
  Options& o;
  const Show& show;
  // The raw KEY@FRAME texts; Finish turns them into o.keys.
  std::vector<std::string> presses;
  // The app owns the options. These pointers are kept so that the checks after parsing can ask
  // with count() whether an option was given, which its value alone does not tell.
  CLI::Option* scale_option = nullptr;
  CLI::Option* crf_option = nullptr;
  CLI::Option* preset_option = nullptr;
  CLI::Option* chroma_option = nullptr;
  CLI::Option* fps_option = nullptr;
  CLI::Option* frames_option = nullptr;
  CLI::Option* from_option = nullptr;
  CLI::Option* to_option = nullptr;

  Parser(Options& options, const Show& program) : o(options), show(program) {
    app.set_version_flag("--version", std::string("hazeloop ") + HAZELOOP_VERSION,
                         "Print the version and exit");
    app.formatter(std::make_shared<HelpFormatter>());
    // Set after the formatter is replaced; set earlier, it would go to the formatter that is
    // thrown away.
    app.get_formatter()->column_width(28);
    app.footer(Footer());

    // A flag takes no value: CLI11 would read "--no-fpu=x" as a count and
    // throw from inside its own parser.
    app.option_defaults()->disable_flag_override();
    // CLI11 copies the defaults into an option at the moment it is added, so the setting above
    // reaches these rows and everything below, and must stay ahead of them.
    AddOptionRows(app, SetupOptionRows(o));

    const char* wg = "Window";
    CLI::Option* fullscreen =
        app.add_flag("--fullscreen", o.fullscreen, "Start in full screen")->group(wg);
    CLI::Option* wscale = AddNumberOption(&app, "--window-scale", o.window_scale,
                                          "Window size: 320x240 times N (default 3, or the size it "
                                          "had last time), at most what fits the display",
                                          kScales)
                              ->type_name("N")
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
                       "Record the show, headless and as fast as possible, to a file of the kind "
                       "its name says: " +
                           RecordKindList())
            ->type_name("FILE")
            ->check(NamesSomething())
            ->group(rg);
    CLI::Option* frames =
        app.add_option("--record-frames", o.record_frames,
                       "Record every frame as DIR/frame-NNNNNN.png (8-bit palette), with "
                       "DIR/frames.csv (frame, time_us, order, row) and DIR/audio.wav")
            ->type_name("DIR")
            ->check(NamesSomething())
            ->group(rg);
    CLI::Option* headless =
        app.add_flag("--headless", o.headless,
                     "Run the show with no window and no files, as fast as possible")
            ->group(rg);
    // The callback runs inside app.parse, so a ValidationError from ParseRate takes the same way
    // out as CLI11's own errors. Without --fps it does not run and o.fps keeps its initial value.
    CLI::Option* fps = app.add_option_function<std::string>(
                              "--fps", [this](const std::string& v) { o.fps = ParseRate(v); },
                              "Video frame rate (default 70.086, the display's own)")
                           ->type_name("RATE")
                           ->group(rg);
    CLI::Option* scale =
        AddNumberOption(&app, "--scale", o.scale,
                        "Video size: 320x240 times N, 4:3 (default 3: 960x720)", kScales)
            ->type_name("N")
            ->group(rg);
    CLI::Option* crf =
        AddNumberOption(&app, "--crf", o.crf,
                        "Video quality, 0 (best; H.264's lossless) to 51 (default 18): H.264's "
                        "or VP9's constant quality",
                        NumberRange<int>{0, 51})
            ->type_name("N")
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
    CLI::Option* max_seconds =
        AddNumberOption(&app, "--max-seconds", o.max_seconds,
                        "Stop after S seconds of virtual time (the window too)",
                        NumberRange<double>{0, 1e9, true})
            ->type_name("S")
            ->group(rg);

    app.add_option("--press", presses,
                   "Tap KEY on the virtual keyboard when retrace FRAME starts (frame 0 is the "
                   "first); a comma-separated list, or the option repeated. Keys: " +
                       KeyNameList())
        ->type_name("KEY@FRAME")
        ->delimiter(',')
        ->group("Testing");

    // Only the text is stored here. CheckClip reads it later, since a step's name has a meaning
    // only against the show.
    from_option =
        app.add_option(
               "--from", o.from_text,
               "Record from this moment of the show on: seconds (62.5), M:SS.s (1:02.5) or a step "
               "by its name or number (alien, step11; see --list-steps); the frames keep the "
               "show's own numbers and times")
            ->type_name("TIME")
            ->group(rg);
    to_option =
        app.add_option(
               "--to", o.to_text,
               "Record up to this moment (TIME as for --from): the clip ends before the first "
               "retrace at or after it, the sound on the same retrace")
            ->type_name("TIME")
            ->group(rg);
    app.add_flag("--list-steps", o.list_steps,
                 "Print the show's steps with the time each starts at on this set-up, and exit")
        ->group(rg);

    // CLI11 makes an exclusion mutual, so one call per pair is enough. --max-seconds and --press
    // are left out because they work in the window as well as without it.
    for (CLI::Option* w : {fullscreen, wscale, stats, exit_at_end})
      for (CLI::Option* r : {record, frames, headless}) w->excludes(r);
    // Unlike excludes, needs works in one direction: --record stands alone, but --scale without
    // --record is refused, even beside --record-frames.
    for (CLI::Option* v : {fps, scale, crf, preset, chroma}) v->needs(record);
    // A clip ends at --to.
    max_seconds->excludes(from_option);
    max_seconds->excludes(to_option);
    scale_option = scale;
    crf_option = crf;
    preset_option = preset;
    chroma_option = chroma;
    fps_option = fps;
    frames_option = frames;
  }

  // The kind of --record's file by its name, and the options each kind
  // takes.
  void CheckRecordKind() {
    if (o.record.empty()) return;
    // An ending that is not known gives nullopt, while no ending at all gives MP4, so only names
    // such as "clip.avi" are refused here.
    const std::optional<RecordKind> kind = RecordKindOf(o.record);
    if (!kind)
      throw CLI::ValidationError("--record " + o.record,
                                 "the kinds, by the name's ending, are " + RecordKindList());
    o.record_kind = *kind;
    // Goes by whether the option was typed, not by its value: "--scale 3" with a GIF is refused
    // although 3 is the default.
    auto refuse = [&](CLI::Option* opt, const char* what) {
      if (opt->count() > 0) throw CLI::ValidationError(opt->get_name() + ": not for " + what);
    };
    switch (o.record_kind) {
      case RecordKind::kMp4:
        break;
      case RecordKind::kWebm:
        refuse(preset_option, "a WebM (x264's presets are for .mp4)");
        refuse(chroma_option, "a WebM (VP9 4:4:4 plays in few browsers)");
        break;
      case RecordKind::kGif:
        // Of the options that need --record, this leaves --fps to a GIF.
        for (CLI::Option* opt : {scale_option, crf_option, preset_option, chroma_option})
          refuse(opt, "a GIF (each frame's own pixels and palette)");
        break;
      case RecordKind::kPng:
        for (CLI::Option* opt :
             {scale_option, crf_option, preset_option, chroma_option, fps_option, frames_option})
          refuse(opt, "a PNG (one picture at 4:3)");
        // HostMain ends a PNG run one retrace after --from, so the start has to be known and an
        // end of the user's own would conflict with it. This reads the flags that CheckClip sets.
        if (!o.from_given || o.to_given)
          throw CLI::ValidationError("--record " + o.record,
                                     "a PNG is one picture: give --from TIME and no --to");
        break;
    }
  }

  void CheckClip() {
    // Set before anything else here, because CheckRecordKind and HostMain read these flags rather
    // than the texts.
    o.from_given = from_option->count() > 0;
    o.to_given = to_option->count() > 0;
    if ((o.from_given || o.to_given) && o.record.empty() && o.record_frames.empty())
      throw CLI::ValidationError(std::string(o.from_given ? "--from" : "--to") +
                                 ": for --record and --record-frames");
    if (o.from_given) {
      // ReadMoment returns the reason for a refusal, or an empty string once o.from is filled.
      // Whether --to lies after --from is not decided here: a moment may be a step, whose retrace
      // is known only when HostMain has the timeline.
      const std::string why = ReadMoment(o.from_text, show, o.from);
      if (!why.empty()) throw CLI::ValidationError(RefusedValue("--from", o.from_text, why));
    }
    if (o.to_given) {
      const std::string why = ReadMoment(o.to_text, show, o.to);
      if (!why.empty()) throw CLI::ValidationError(RefusedValue("--to", o.to_text, why));
    }
  }

  // Every refusal in here is thrown as a CLI::ValidationError, so ParseOptions handles it like an
  // error from the parse itself.
  void Finish() {
    o.window_scale_given = app.count("--window-scale") > 0;
    for (const std::string& p : presses) o.keys.push_back(ParseScriptedKey(p));
    const std::string refused = FinishSetup(o, show.step_count);
    if (!refused.empty()) throw CLI::ValidationError(refused);
    // Before CheckRecordKind, whose PNG case tests from_given and to_given; the other way round,
    // it would see them before they are set.
    CheckClip();
    CheckRecordKind();
  }
};

// A tracker module's name, or a file that holds one (ProTracker's tag at
// byte 1080, or the name of a module format).
bool LooksLikeAModule(const std::string& arg) {
  // The result only chooses the wording of an error message, so a file that cannot be opened or
  // read simply counts as no module.
  std::string lower;
  for (const char c : arg) lower += char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* ext : {".mod", ".xm", ".s3m", ".it", ".mtm", ".669"}) {
    const std::string e = ext;
    // The name must be longer than the ending, so a file called just ".mod" is not matched by name
    // and goes on to the test of its content.
    if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0)
      return true;
  }
  std::FILE* f = std::fopen(arg.c_str(), "rb");
  if (!f) return false;
  char tag[4] = {};
  // Seeking past the end of a file can succeed, so it is the full four-byte read that proves the
  // file reaches byte 1084.
  const bool tagged = std::fseek(f, 1080, SEEK_SET) == 0 && std::fread(tag, 1, 4, f) == 4;
  std::fclose(f);
  if (!tagged) return false;
  const std::string t(tag, 4);
  // Besides the fixed tags, this takes a digit before "CHN", as in "6CHN", and a tag ending in
  // "CH" that starts with a digit, as in "16CH".
  return t == "M.K." || t == "M!K!" || t == "FLT4" || t == "FLT8" ||
         (std::isdigit(static_cast<unsigned char>(t[0])) && t.substr(1) == "CHN") ||
         (t.substr(2) == "CH" && std::isdigit(static_cast<unsigned char>(t[0])));
}

// The parser's message with the control characters of the arguments it
// quotes escaped, so that it is one line.
std::string OneLine(const std::string& message) {
  std::string line;
  for (const char c : message) {
    // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control characters.
    // They are copied unchanged, which keeps UTF-8 names readable.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      // Two hex digits, high half first: an escape character, 0x1B, becomes \x1b. A backslash
      // already in the message is not doubled, so the result is for reading and cannot be reliably
      // turned back.
      static const char kHex[] = "0123456789abcdef";
      line += "\\x";
      line += kHex[u >> 4];
      line += kHex[u & 15];
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace

// Used by the help and by the refusal of an unknown ending; a kind added to RecordKindOf has to be
// added here by hand.
std::string RecordKindList() {
  return ".mp4 (H.264 and AAC), .webm (VP9 and Opus), .gif (the pictures alone) and .png (one "
         "picture, with --from)";
}

std::optional<RecordKind> RecordKindOf(const std::string& path) {
  // Only the last path component counts, so the dot in "out.d/clip" is not taken for an ending.
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A dot in first place starts a hidden file's name, so ".gif" has no ending and becomes MP4.
  // "clip." has an empty ending and does too.
  std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "mp4") return RecordKind::kMp4;
  if (ext == "webm") return RecordKind::kWebm;
  if (ext == "gif") return RecordKind::kGif;
  if (ext == "png") return RecordKind::kPng;
  // A name without an ending (a FIFO, a device, "-", or a file so named)
  // takes MP4, as it always has.
  if (ext.empty()) return RecordKind::kMp4;
  return std::nullopt;
}

ParseOutcome ParseOptions(int argc, const char* const* argv, Options& options, std::ostream& out,
                          std::ostream& err, const Show& show) {
  Parser p(options, show);
  try {
    // The handlers' order matters: CLI11 derives CallForHelp and CallForVersion from ParseError,
    // so caught after it, --help and --version would end as usage errors. When parsing fails,
    // `options` may already be partly filled; a caller should use it only if `run` is true.
    p.app.parse(argc, argv);
    p.Finish();
  } catch (const CLI::CallForHelp&) {
    out << p.app.help();
    return ParseOutcome{false, 0};
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return ParseOutcome{false, 0};
  } catch (const CLI::ParseError& e) {
    // One line: what is wrong, and where to read more.
    std::string what = e.what();
    // CLI11 throws this for arguments that no option took. If UnexpectedArgumentLine comes back
    // empty, CLI11's own message stands.
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
      const std::string line =
          UnexpectedArgumentLine(p.app, [](const std::string& arg) -> std::string {
            if (LooksLikeAModule(arg))
              return arg + ": hazeloop plays its own show and takes no file; hazeloop-mod play " +
                     arg + " plays a module";
            return "unexpected argument '" + arg + "': hazeloop takes options only";
          });
      if (!line.empty()) what = line;
    }
    // Escaped only here, after the message is complete, so that arguments quoted by any of the
    // checks are covered.
    err << "hazeloop: " << OneLine(what) << " (see hazeloop --help)\n";
    return ParseOutcome{false, kExitUsage};
  }
  return ParseOutcome{true, 0};
}

std::string HelpText() {
  Options o;
  // An empty show is enough, because the constructor just keeps the reference; the show's contents
  // are first read in Finish, which is not called here.
  static const Show kNoShow{};
  Parser p(o, kNoShow);
  return p.app.help();
}

}  // namespace host
