// hazeloop-mod: the module tool, around the show's module player.
//   info [FILE]              what the module holds, how long it plays, what the
//                            player does not play as ProTracker does
//   trace [FILE]             one JSON line per tick: the song position and every channel
//   render [FILE] -o OUT.wav the sound, through the show's own mixer and output conversion
//   play [FILE]              the sound, live
// Without FILE the embedded soundtrack is used. `--player protracker` uses
// the ProTracker core (src/protracker) instead of the show's player;
// `--device NAME` plays through an emulated card. Builds on render.h
// (the show's player), device/run.h, info.h, play.h.
#include <fcntl.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "machine/sound_setup.h"
#include "mod_tool/device/run.h"
#include "mod_tool/info.h"
#include "mod_tool/play.h"
#include "mod_tool/render.h"
#include "mod_tool/song.h"
#include "mod_tool/sound_file.h"
#include "mod_tool/terminal.h"
#include "output/errors.h"
#include "output/exit_codes.h"
#include "output/file.h"
#include "output/progress.h"
#include "output/stop_signals.h"
#include "protracker/protracker.h"
#include "start/cli_options.h"
#include "start/setup_options.h"

namespace {

using host::FormatDuration;
using host::HostError;
using modtool::CheckSignal;
using modtool::Format;
using modtool::Mix;

// The progress bar, which is also where a signal stops a render.
class RenderProgress {
 public:
  // With quiet the bar is off but the object is still made, because its Update is also what
  // notices a signal.
  explicit RenderProgress(bool enabled) : bar_(enabled, "song") {}
  // Takes the bar off the terminal when an exception ends a render, so that the error message does
  // not land on the same line.
  ~RenderProgress() { bar_.Clear(); }
  void Update(double seconds, double fraction) {
    // Checked before drawing and whether or not the bar is shown, so a quiet render can be stopped
    // too.
    CheckSignal();
    bar_.Update(seconds, fraction);
  }
  // The summary line's figure.
  std::string Speed(double seconds) const {
    const double wall = bar_.WallSeconds();
    char buf[32];
    // Sound made per second of waiting: 120 s of sound in 2 s is "60x". A wall time of 0 gives 0
    // instead of a division by zero.
    std::snprintf(buf, sizeof buf, "%.0fx real time", wall > 0 ? seconds / wall : 0.0);
    return buf;
  }
  void Clear() { bar_.Clear(); }

 private:
  host::Progress bar_;
};

// Where the renderer's bytes go: the sound file.
class FileSink : public modtool::PcmSink {
 public:
  // Holds a reference only, so the sound file must outlive the sink; Render declares them in that
  // order.
  explicit FileSink(modtool::SoundFile& out) : out_(out) {}
  void Pcm(const uint8_t* bytes, size_t count) override { out_.Write(bytes, count); }

 private:
  modtool::SoundFile& out_;
};

// What render writes and where.
struct RenderOutput {
  std::string path;
  modtool::SoundKind kind = modtool::SoundKind::kWav;
  // Decibels, with 0 leaving the sound as it is.
  double gain_db = 0;
};

// Refuses what would be written over: the default name's file, unless
// --force (as openmpt123).
void CheckDefaultOutput(const std::string& path, bool force) {
  struct stat st {};
  // Called only for a name made up from FILE. A name given with -o is the user's own choice and is
  // not checked here.
  if (force || stat(path.c_str(), &st) != 0) return;
  throw HostError(host::kExitCannotCreate,
                  path + " exists (render writes over it with --force, or -o names another file)");
}

// For the summary line, as in "16-bit cross-fed stereo 44100 Hz".
std::string FormatName(const Format& f) {
  const char* mix = f.mix == Mix::kMono     ? "mono"
                    : f.mix == Mix::kStereo ? "stereo"
                                            : "cross-fed stereo";
  return std::to_string(f.bits) + "-bit " + mix + " " + std::to_string(f.rate) + " Hz";
}

// ---- trace ------------------------------------------------------------------

// Where trace lines go: standard output, or a file that appears when complete.
// Whether anything went to standard output (for the message of a run that
// a signal stops).
bool gWroteStandardOutput = false;

// Standard output's last buffered bytes and its close: a failure there is
// the subcommand's write failure, as any other.
void FinishStandardOutput() {
  // Cleared first so that a value left by some earlier call is not reported as the reason.
  errno = 0;
  // The error flag stays set from earlier writes, so this also catches a failure whose result
  // nobody looked at, as with the report's printf calls. No errno may be left for it, and the
  // message then falls back to EIO.
  const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
  int e = errno;
  // Closed before the run (">&-"), it was never written to: nothing to close.
  if (flushed && fcntl(1, F_GETFD) < 0) return;
  if (flushed && std::fclose(stdout) == 0) return;
  // The flush went well, so it was the close that failed and errno now holds its reason.
  if (flushed) e = errno;
  throw HostError(host::kExitWriteFailed,
                  "cannot write to standard output: " + std::string(std::strerror(e ? e : EIO)));
}

class TraceOutput {
 public:
  // An empty path means standard output. The file is opened here, before the first line is made.
  explicit TraceOutput(const std::string& path) : to_file_(!path.empty()) {
    if (to_file_) file_.Open(path);
  }
  void Put(const std::string& line) {
    if (to_file_) {
      file_.Write(line.data(), line.size());
    } else if (std::fputs(line.c_str(), stdout) == EOF) {
      throw HostError(host::kExitWriteFailed,
                      "cannot write the trace: " + std::string(std::strerror(errno)));
    } else {
      // Set only after a line was taken, so a trace stopped before its first line can truthfully
      // say that nothing was written.
      gWroteStandardOutput = true;
    }
  }
  // Must be called after the last line. An exception on the way skips it, and the file then never
  // appears under its name.
  void Commit() {
    if (to_file_) file_.Commit();
  }

 private:
  bool to_file_;
  host::OutputFile file_;
};

int Trace(const std::string& path, const Format& format, long long max_ticks, bool to_end,
          const std::string& out_path) {
  const modtool::ModuleSource source = modtool::ReadModuleSource(path);
  // Loads into the show's player's globals, which TraceSong then plays without being handed a
  // module. The output is opened only afterwards, so a module that does not load leaves the target
  // alone.
  modtool::LoadSong(source, format);
  TraceOutput output(out_path);
  modtool::TraceSong(
      max_ticks, to_end,
      [&](const std::string& line) {
        // Runs once for each line, so a long trace can be interrupted at any tick.
        CheckSignal();
        output.Put(line);
      },
      modtool::TraceStyle::kTracker);
  output.Commit();
  return 0;
}

// ---- the ProTracker core ----------------------------------------------------

void LoadProTracker(protracker::Player& player, const modtool::ModuleSource& source, uint32_t rate,
                    const modtool::CoreSettings& settings) {
  modtool::LoadCore(player, source, settings);
  // Callers ask for MaxTickFrames only after this call, since the frames in a tick depend on the
  // rate.
  player.SetRate(rate);
}

// The effect code as the show's trace writes it (0 none; 1-12, 14, 16 for
// effects 0-B, D, F; 17-32 for E0-EF), so that one reader takes both.
int EffectCode(int command, int param) {
  // Command 0 with a parameter is an arpeggio and goes on to give 1; only the fully empty effect
  // is 0.
  if (command == 0 && param == 0) return 0;
  // The high digit picks the code: E93 gives 17 + 9 = 26, while A08 takes the line below and gives
  // 11.
  if (command == 0xE) return 17 + (param >> 4);
  return command + 1;
}

// Without --ticks it stops at the song's end (as the core finds it), so
// to_end is the core's own rule here.
int TraceProTracker(const std::string& path, const Format& format, long long max_ticks,
                    const modtool::CoreSettings& settings, const std::string& out_path) {
  const modtool::ModuleSource source = modtool::ReadModuleSource(path);
  protracker::Player player;
  LoadProTracker(player, source, format.rate, settings);
  TraceOutput output(out_path);
  // Two samples for each frame, left and right, with room for the longest tick. Step writes a
  // tick's sound here and the trace throws it away.
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);
  std::vector<modtool::TraceChannel> channels(size_t(player.channels()));
  int order = player.order(), row = player.row();  // the row being played
  // Ticks count from 1. A negative limit means none, and a limit of 0 writes no line at all.
  for (long long tick = 1; max_ticks < 0 || tick <= max_ticks; ++tick) {
    CheckSignal();
    // The position is taken before the step and only when a row is about to be read. It then holds
    // for the row's other ticks, so each line names the row being played and not one the player
    // has moved on to.
    if (player.next_tick_reads_row()) {
      order = player.order();
      row = player.row();
    }
    // A step without frames means the song has ended; it gets no line.
    if (player.Step(sound.data()) == 0) break;
    for (int ch = 0; ch < player.channels(); ++ch) {
      const protracker::ChannelView v = player.Channel(ch);
      // For an extended effect the high digit is already in the effect code, so only the low one
      // is the parameter: E93 has code 26 and parameter 3.
      const int param = (v.command == 0xE) ? v.param & 0x0F : v.param;
      channels[size_t(ch)] = modtool::TraceChannel{
          v.period, v.volume,   v.sample,        EffectCode(v.command, v.param),
          param,    v.position, v.active ? 1 : 0};
    }
    output.Put(modtool::TraceLine(tick, order, row, player.speed(), channels,
                                  modtool::TraceStyle::kTracker));
  }
  output.Commit();
  return 0;
}

// Plays the song from its very start one tick at a time, also when a later beginning is asked for.
// The sound file drops the frames before it, so the slides, volumes and samples in force there are
// those of a full play.
int RenderProTracker(const modtool::ModuleSource& source, const Format& format, double begin,
                     double seconds, const modtool::CoreSettings& settings, const RenderOutput& out,
                     bool quiet) {
  const std::string& out_path = out.path;
  protracker::Player player;
  LoadProTracker(player, source, format.rate, settings);
  modtool::SoundFile wav;
  wav.Open(out_path, out.kind, host::WavFormat{format.rate, 2, 16});
  wav.SetGain(out.gain_db);
  const auto skip = uint64_t(std::llround(begin * format.rate));
  wav.SkipFrames(skip);
  RenderProgress progress(!quiet);
  // The end in frames counted from the song's start, or 0 for up to the song's end. At 48000 Hz, a
  // beginning at 2 s and a length of 5 s give a skip of 96000 and a target of 336000, so 240000
  // frames are kept.
  const uint64_t target = seconds > 0 ? skip + uint64_t(std::llround(seconds * format.rate)) : 0;
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);
  uint64_t frames = 0;
  while (target == 0 || frames < target) {
    size_t n = player.Step(sound.data());
    // No frames means the song's end. That finishes the render only when no length was asked for;
    // otherwise the player is told to go on and the loop tries again.
    if (n == 0) {
      if (target == 0) break;
      player.PlayOn();  // --seconds: the song plays on, as it goes
      continue;
    }
    // Cuts the last tick so that the file ends on the exact frame asked for.
    if (target != 0) n = size_t(std::min<uint64_t>(n, target - frames));
    wav.Write(sound.data(), n);
    frames += n;
    // Every 16th tick is often enough for the bar. A signal is noticed here as well, through
    // Update, so a much larger step would make stopping slow.
    if (player.ticks() % 16 == 0) {
      // Without a target the place in the order list serves as an estimate: position 10, row 32 of
      // a song of 42 gives 10.5 / 42, a quarter.
      const double fraction = target != 0
                                  ? double(frames) / double(target)
                                  : (player.order() + player.row() / 64.0) / player.song_length();
      // Seconds counted from the song's start, including the part that is skipped. The clamp keeps
      // the bar within its ends whatever position the song jumps to.
      progress.Update(double(frames) / format.rate, std::clamp(fraction, 0.0, 1.0));
    }
  }
  // Cleared before the file is finished, so that an error or the summary starts on a line of its
  // own.
  progress.Clear();
  wav.Finish();
  if (!quiet) {
    // The sound kept in the file, without the skipped part. The smaller of the two is subtracted
    // because the counts are unsigned, and a song that ends before the beginning would wrap to a
    // huge number; it gives 0 instead.
    const double audio = double(frames - std::min(frames, skip)) / format.rate;
    std::fprintf(stderr, "%s (%s): %s of sound (ProTracker core, 16-bit stereo %u Hz, %s), %s\n",
                 out_path.c_str(), SoundKindName(out.kind), FormatDuration(audio).c_str(),
                 format.rate, target == 0 ? "to the song's end" : "as asked",
                 progress.Speed(audio).c_str());
  }
  return 0;
}

// ---- render -----------------------------------------------------------------

// Through an emulated device: the host's 48 kHz stereo from power-on.
int RenderDevice(const modtool::ModuleSource& source, const modtool::DeviceRun& run, double begin,
                 const RenderOutput& out, bool quiet) {
  const std::string& out_path = out.path;
  modtool::SoundFile wav;
  wav.Open(out_path, out.kind, modtool::kDeviceWavFormat);
  wav.SetGain(out.gain_db);
  // The card runs from power-on and its output is dropped up to the beginning, as with the other
  // renderers.
  wav.SkipFrames(uint64_t(std::llround(begin * modtool::kDeviceWavFormat.rate)));
  RenderProgress progress(!quiet);
  // The device writes into the sound file itself; the callback only moves the bar and lets a
  // signal stop the run.
  const modtool::DeviceRenderStats stats = modtool::RenderThroughDevice(
      source, run, wav,
      [&](uint64_t frames, double f) { progress.Update(double(frames) / 48000, f); });
  progress.Clear();
  wav.Finish();
  if (!quiet) {
    std::fprintf(
        stderr, "%s (%s): %s of sound through the %s%s (%s), %s\n", out_path.c_str(),
        SoundKindName(out.kind), FormatDuration(std::max(0.0, stats.seconds - begin)).c_str(),
        stats.device.c_str(), run.protracker ? ", the ProTracker core" : "",
        stats.song_end ? "to the song's end" : "as asked", progress.Speed(stats.seconds).c_str());
  }
  return 0;
}

int Render(const modtool::ModuleSource& source, const Format& format, double begin, double seconds,
           const RenderOutput& out, bool quiet) {
  const std::string& out_path = out.path;
  // RenderSong takes no module and plays the one loaded here, so this must come first and with the
  // same format.
  modtool::LoadSong(source, format);
  modtool::SoundFile wav;
  wav.Open(out_path, out.kind, format.wav());
  wav.SetGain(out.gain_db);
  const auto skip = uint64_t(std::llround(begin * format.rate));
  wav.SkipFrames(skip);
  FileSink sink(wav);
  RenderProgress progress(!quiet);
  modtool::RenderStop stop;
  // The stop is measured from the song's start, so the skipped part is added: a beginning at 30 s
  // and a length of 10 s stop at 40 s. 0 leaves the end to the song.
  stop.seconds = seconds > 0 ? begin + seconds : 0;
  const modtool::RenderStats stats =
      modtool::RenderSong(format, stop, sink, [&](uint64_t frames, double fraction) {
        progress.Update(double(frames) / format.rate, fraction);
      });
  progress.Clear();
  wav.Finish();
  if (!quiet) {
    const double audio = double(stats.frames - std::min(stats.frames, skip)) / format.rate;
    std::fprintf(stderr, "%s (%s): %s of sound (%s, %s), %s\n", out_path.c_str(),
                 SoundKindName(out.kind), FormatDuration(audio).c_str(), FormatName(format).c_str(),
                 stats.song_end ? "to the song's end" : "as asked", progress.Speed(audio).c_str());
  }
  return 0;
}

// ---- the command line -------------------------------------------------------

constexpr uint32_t kProTrackerMaxRate = 192000;

// A value named by one of names (in any case), read as T; the error says
// which names there are.
template <typename T>
std::function<std::string(std::string&)> Named(std::vector<std::pair<std::string, T>> names) {
  // The list is copied into the function, which CLI11 keeps and calls long after this call has
  // returned. Only the typed value is made lower-case, so the names in the list must be lower-case
  // already.
  return [names](std::string& value) -> std::string {
    std::string lower;
    for (char c : value) lower += char(std::tolower(static_cast<unsigned char>(c)));
    std::string all;
    for (const auto& [name, v] : names) {
      if (name == lower) {
        // The name is replaced by its value as a number, which CLI11 then converts to the bool or
        // enum behind the option. An empty return means accepted.
        value = std::to_string(int(v));
        return "";
      }
      // Collected on the way through the list, so it is complete only when nothing matched, which
      // is when the error needs it.
      all += (all.empty() ? "" : ", ") + name;
    }
    return "'" + value + "' is not one of " + all;
  };
}

// The player options of every subcommand.
struct PlayerChoice {
  // False is the show's player, also when --player is not given. Refused turns down the core's
  // settings in that case for trace, render and play.
  bool protracker = false;
  modtool::CoreSettings core;
};

void AddPlayerOptions(CLI::App* app, PlayerChoice& choice, bool sound) {
  // The default is given as a word for the help text, since the variable behind it would print as
  // a number or a truth value.
  app->add_option("--player", choice.protracker,
                  "show (the show's own player, the default) or protracker (the ProTracker core: "
                  "ProTracker 2/3's rules, 16-bit stereo)")
      ->transform(CLI::Validator(Named<bool>({{"show", false}, {"protracker", true}}), "", ""))
      ->type_name("show|protracker")
      ->default_str("show");
  app->add_flag("--strict", choice.core.strict,
                "the ProTracker core plays every module by ProTracker's rules (three octaves, no "
                "panning), also those that look made in a PC tracker");
  // info makes no sound, so it takes the player and the rules but not the resampling or the stereo
  // width.
  if (!sound) return;
  app->add_option("--interpolate", choice.core.interpolation,
                  "the ProTracker core's resampling: none (or nearest), linear, or cubic (or "
                  "spline)")
      ->transform(CLI::Validator(
          Named<protracker::Interpolation>({{"none", protracker::Interpolation::kNone},
                                            {"nearest", protracker::Interpolation::kNone},
                                            {"linear", protracker::Interpolation::kLinear},
                                            {"cubic", protracker::Interpolation::kCubic},
                                            {"spline", protracker::Interpolation::kCubic}}),
          "", ""))
      ->type_name("none|nearest|linear|cubic|spline")
      ->default_str("none");
  app->add_option("--stereo", choice.core.stereo,
                  "the ProTracker core's stereo separation: 0 (mono) to 100 (the Amiga's hard "
                  "left and right, the default)")
      ->check(CLI::Range(0, 100).description(""))
      ->type_name("PERCENT")
      ->default_str("100");
}

// The format options of trace, render and play.
void AddFormatOptions(CLI::App* app, Format& format) {
  // The range allows the higher of the two players' limits, because the player may be named later
  // on the line. Refused applies the show's lower limit once everything is read.
  host::AddNumberOption(app, "--rate", format.rate,
                        "output rate in Hz (the show's player: up to 46049; the ProTracker core: "
                        "up to 192000)",
                        host::NumberRange<uint32_t>{modtool::kMinRate, kProTrackerMaxRate})
      ->type_name("HZ")
      ->default_str(std::to_string(format.rate));
  app->add_option("--bits", format.bits, "bits per sample (the show's player)")
      ->check(CLI::IsMember({8, 16}).description(""))
      ->type_name("8|16")
      ->capture_default_str();
  app->add_option("--mix", format.mix,
                  "mono, stereo, or cross (cross-fed stereo) (the show's player)")
      ->transform(CLI::Validator(
          Named<Mix>({{"mono", Mix::kMono}, {"stereo", Mix::kStereo}, {"cross", Mix::kCross}}), "",
          ""))
      ->type_name("mono|stereo|cross")
      ->default_str("cross");
}

// --start and --seek, of render and play, and --gain.
void AddBeginOptions(CLI::App* app, modtool::Begin& begin, std::string& seek, double& gain) {
  // Bounds are checked while reading, so the renderers can take the gain as it comes.
  host::AddNumberOption(app, "--gain", gain,
                        "the volume in dB, -60 to +24 (default 0; louder sound is clipped)",
                        host::NumberRange<double>{-60, 24})
      ->type_name("DB");
  auto* start = host::AddNumberOption(app, "--start", begin.order,
                                      "begin at this position (order) of the song, where the "
                                      "song first plays it",
                                      host::NumberRange<int>{0, 127})
                    ->type_name("POSITION");
  app->add_option("--seek", seek,
                  "begin at this time of the song (seconds, or minutes:seconds); the song is "
                  "played up to there unheard")
      ->check(
          [](const std::string& text) {
            // The parsed time is thrown away here: this only decides whether the text is a time.
            // main parses it again into the place where the run begins.
            double s = 0;
            return modtool::ParseTime(text, s) ? std::string()
                                               : "'" + text + "' is no time (95.5 or 1:35.5)";
          },
          "")
      ->type_name("TIME")
      ->excludes(start);
}

void AddDeviceOption(CLI::App* app, std::string& device, const char* what) {
  app->add_option("--device", device, what)
      ->check(
          [](const std::string& name) {
            // A set-up with only the name filled in, to have an unknown card refused while the
            // line is being read. The card's other options are checked later, once all are known.
            machine::SoundSetup setup;
            setup.name = name;
            const auto problem = machine::CheckSoundSetup(setup);
            return problem ? problem->why : std::string();
          },
          "")
      ->type_name("NAME");
}

// The virtual PC's set-up options of --device, as hazeloop reads them (not
// --sound: --device names it; not --time and --step, which belong to the
// show). `given` counts the ones on the command line.
constexpr const char* kDeviceRows[] = {"--cpu",    "--no-fpu",  "--sb-base", "--sb-irq",
                                       "--sb-dma", "--sb-hdma", "--gus-base"};

// Takes hazeloop's own option rows instead of spelling them again, so names and accepted values
// stay the same in both programs. The rows write into setup, and given must live until the parse
// is over.
void AddSetupOptions(CLI::App* app, host::Setup& setup, int& given) {
  std::vector<host::OptionRow> rows;
  for (host::OptionRow& row : host::SetupOptionRows(setup)) {
    // Rows not in the list above are passed over, so a new row in hazeloop does not turn up here
    // until its name is added.
    if (std::find(std::begin(kDeviceRows), std::end(kDeviceRows), row.name) ==
        std::end(kDeviceRows))
      continue;
    // Copied first: the new function replaces row.read, and calling it through the row would make
    // it call itself.
    auto read = row.read;
    row.read = [read, &given](const std::string& v) {
      // Counted before reading, so that main can tell options that were given from values that
      // merely equal the defaults.
      ++given;
      return read(v);
    };
    row.group = "The virtual PC (with --device)";
    rows.push_back(row);
  }
  host::AddOptionRows(*app, rows);
}

// What the options ask that the chosen player or device cannot do: one
// line, or empty.
std::string Refused(const CLI::App* sub, const PlayerChoice& choice, const Format& format,
                    const std::string& device) {
  // Asks whether the options were given, not what they hold, so naming the default value is
  // refused as well. CLI11 throws for an option a subcommand lacks, so whatever is passed here
  // must have all the options named below; info does not.
  const bool sound_format = sub->count("--bits") + sub->count("--mix") > 0;
  // The card is looked at first, and the first conflict found is the one reported.
  if (!device.empty()) {
    if (sub->count("--rate") > 0 || sound_format)
      return "--device " + device +
             " plays at the card's own rate and format (the show's detection chooses them): "
             "--rate, --bits and --mix do not apply";
    machine::SoundSetup setup;
    setup.name = device;
    // On a card that mixes by itself the core's sound never passes its own mixer, so the settings
    // of that mixer would have no effect.
    if (choice.protracker && setup.model().ultrasound && sub->count("--interpolate") > 0)
      return "--device " + device +
             " mixes on the card (the UltraSound's own interpolation): --interpolate does not "
             "apply";
    if (choice.protracker && setup.model().ultrasound && sub->count("--stereo") > 0)
      return "--device " + device +
             " mixes on the card (each voice at its side): --stereo does not apply";
  }
  if (!choice.protracker && sub->count("--interpolate") > 0)
    return "--interpolate: the show's player does not interpolate (the ProTracker core does, "
           "with --player protracker)";
  if (!choice.protracker && sub->count("--stereo") > 0)
    return "--stereo: the show's player mixes as --mix says (the ProTracker core takes "
           "--stereo, with --player protracker)";
  if (!choice.protracker && sub->count("--strict") > 0)
    return "--strict: the show's player has rules of its own (the ProTracker core takes "
           "--strict, with --player protracker)";
  // Tests the value, as the rate always has one. A rate of 96000 passes the option's own range and
  // is stopped here unless the core plays.
  if (!choice.protracker && format.rate > modtool::kMaxRate)
    return "--rate: the show's player mixes at most 46049 Hz";
  if (choice.protracker && sound_format)
    return "--player protracker plays 16-bit stereo: --bits and --mix do not apply";
  return "";
}

// One render: FILE to -o OUT, or to FILE.wav beside it.
// Where a run begins in the song's time (0: at its start), by the song's
// map with the player that plays it.
double BeginOf(const modtool::ModuleSource& source, const modtool::Begin& begin,
               const PlayerChoice& choice, const Format& format, bool device) {
  // Finding a position in time means mapping the whole song, which is spared when neither --start
  // nor --seek was given.
  if (!begin.asked()) return 0;
  modtool::SongMap map;
  if (choice.protracker) {
    // A player of its own for the map, as mapping moves it through the song. The renderer loads
    // another that stands at the start.
    protracker::Player player;
    LoadProTracker(player, source, format.rate, choice.core);
    map = modtool::MapProTrackerSong(player);
  } else {
    // With a card the format options do not apply, so the map is made with the default format.
    const Format mixed = device ? Format{} : format;
    // This leaves the show's globals at wherever the map ended. Render loads the song again before
    // it plays.
    modtool::LoadSong(source, mixed);
    map = modtool::MapShowSong(mixed);
  }
  return modtool::BeginSeconds(map, begin);
}

// Settles one file's name, kind and beginning, then hands over to the renderer for the card, the
// core or the show's mixer. The checks on the name come before the module is read.
int RenderOne(const std::string& file, const std::string& out, bool raw, bool force, double gain,
              const std::string& device, const host::Setup& setup, double seconds,
              const modtool::Begin& begin_at, const PlayerChoice& choice, const Format& format,
              bool quiet) {
  RenderOutput output;
  if (out.empty()) {
    if (file.empty())
      throw HostError(host::kExitUsage,
                      "render of the embedded soundtrack needs -o (the file to write)");
    // The ending is added and not exchanged: song.mod becomes song.mod.wav, or song.mod.raw with
    // --raw.
    output.path = file + (raw ? ".raw" : ".wav");
    CheckDefaultOutput(output.path, force);
  } else {
    output.path = out;
  }
  // Decided from the finished name, so a default name and one given with -o are treated alike.
  output.kind = modtool::SoundKindOf(output.path, raw);
  output.gain_db = gain;
  const modtool::ModuleSource source = modtool::ReadModuleSource(file);
  const double begin = BeginOf(source, begin_at, choice, format, !device.empty());
  // Tested before the player, because a card can be driven by either one; the run carries the
  // choice along.
  if (!device.empty()) {
    modtool::DeviceRun run;
    run.device = device;
    run.setup = setup;
    // Counted from the song's start like the stop in Render, so the skipped part is added here
    // too. RenderProTracker adds it itself and gets the bare length.
    run.stop.seconds = seconds > 0 ? begin + seconds : 0;
    run.protracker = choice.protracker;
    run.core = choice.core;
    return RenderDevice(source, run, begin, output, quiet);
  }
  if (choice.protracker)
    return RenderProTracker(source, format, begin, seconds, choice.core, output, quiet);
  return Render(source, format, begin, seconds, output, quiet);
}

}  // namespace

#ifndef HAZELOOP_VERSION
#define HAZELOOP_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  CLI::App app{
      "hazeloop-mod: the module tool. Reports, traces, renders and plays a tracker module (MOD)\n"
      "with the show's own player or the ProTracker core, the embedded soundtrack when no FILE\n"
      "is given."};
  app.name("hazeloop-mod");
  // Exactly one subcommand. This is what lets the subcommands share the variables below: only the
  // one on the command line writes to them.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("hazeloop-mod ") + HAZELOOP_VERSION, "the version");
  // info and trace read one module into file; render and play take the list below.
  std::string file, out, device;
  std::vector<std::string> files;  // render's and play's
  modtool::Begin begin;
  std::string seek;
  double gain = 0;
  host::Setup setup;
  int setup_given = 0;
  bool loop_all = false, shuffle = false;
  Format format;
  // Negative means no limit, which keeps --ticks 0 as a request of its own.
  long long ticks = -1;
  bool to_end = false, quiet = false, json = false, loop = false, force = false, raw = false;
  // 0 stands for no length given, so the render goes to the song's end.
  double seconds = 0;
  PlayerChoice choice;

  CLI::App* info = app.add_subcommand(
      "info",
      "the tag, channels, samples, orders, effects, the length with each player, and everything\n"
      "the chosen player does not play as ProTracker does");
  info->add_option("FILE", file, "module file")->type_name("");
  info->add_flag("--json", json, "one JSON object instead of the text");
  AddPlayerOptions(info, choice, false);

  CLI::App* trace = app.add_subcommand(
      "trace",
      "one JSON line per tick: the order and row being played, the speed, and each channel's\n"
      "period, volume, sample, effect as a tracker shows it (\"904\", \"E93\", \"000\" none) with\n"
      "its code (0 none; 1-12, 14, 16 for effects 0-B, D, F; 17-32 for E0-EF), parameter, byte\n"
      "position and active flag. Without --ticks it runs to the song's end.");
  trace->add_option("FILE", file, "module file")->type_name("");
  host::AddNumberOption(trace, "--ticks", ticks, "at most this many ticks",
                        host::NumberRange<long long>{0, std::nullopt})
      ->type_name("N");
  trace->add_flag("--to-end", to_end,
                  "stop at the song's end (the first return to a row already played)");
  trace->add_option("-o,--output", out, "write the trace to this file instead of standard output")
      ->check(host::NamesSomething())
      ->type_name("FILE");
  AddFormatOptions(trace, format);
  AddPlayerOptions(trace, choice, true);

  CLI::App* render = app.add_subcommand(
      "render",
      "the sound, through the chosen player's mixer, to a file of the kind its name says; to\n"
      "the song's end (the first return to a row already played), or for --seconds (the song\n"
      "repeats)");
  render->add_option("FILE", files, "module files, each written in turn")->type_name("");
  render
      ->add_option("-o,--output", out,
                   "the file to write: .wav, .flac, .ogg (Vorbis), .opus, .mp3, .raw (bare "
                   "PCM), or - for WAV on standard output; without it, FILE's name with .wav "
                   "added, beside FILE")
      ->check(host::NamesSomething())
      ->type_name("OUT");
  render->add_flag("--force", force, "write over the file that the name without -o gives");
  render->add_flag("--raw", raw,
                   "bare PCM, with no header, whatever the name (little-endian, interleaved)");
  host::AddNumberOption(render, "--seconds", seconds, "render this long instead",
                        host::NumberRange<double>{0, 1e9, true})
      ->type_name("S");
  render->add_flag("-q,--quiet", quiet, "no progress bar and no summary");
  AddBeginOptions(render, begin, seek, gain);
  AddDeviceOption(render, device,
                  "play through an emulated card instead (a set-up of the show's --sound), with "
                  "the show's own sound start or, with --player protracker, the core on the "
                  "show's drivers; the sound is the host's 48 kHz stereo from power-on");
  AddFormatOptions(render, format);
  AddPlayerOptions(render, choice, true);
  AddSetupOptions(render, setup, setup_given);

  CLI::App* play = app.add_subcommand(
      "play",
      "the sound, live, through the computer's audio; several FILEs in turn. On a terminal a\n"
      "status line shows the position, row, time, length, level, volume and muted channels,\n"
      "and keys work: space pauses, left/right (or p/n) go back or on a position, ]/[ (or f/b)\n"
      "10 s on or back, +/- the volume, 1-9 and 0 mute channels 1-10 (the ProTracker core),\n"
      "l loops, h or ? lists the keys, q or Escape quits.");
  play->add_option("FILE", files, "module files, played in order")->type_name("");
  play->add_flag("--loop", loop, "play on past the song's end (the l key turns it on and off)");
  AddBeginOptions(play, begin, seek, gain);
  play->add_flag("--loop-all", loop_all, "play the list of FILEs again from its start, until q");
  play->add_flag("--shuffle", shuffle, "play the FILEs in a random order (each once a round)");
  AddDeviceOption(play, device,
                  "play through an emulated card, as render --device does, in real time");
  AddFormatOptions(play, format);
  AddPlayerOptions(play, choice, true);
  AddSetupOptions(play, setup, setup_given);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // One line: what is wrong, and where to read more.
    std::string sub;
    // Names the subcommand that was recognised, if there was one, so that the message points to
    // its own help page.
    for (const CLI::App* s : app.get_subcommands()) sub = " " + s->get_name();
    // No subcommand at all: the line is empty or starts with an option.
    if (sub.empty() && dynamic_cast<const CLI::RequiredError*>(&e) &&
        (argc < 2 || argv[1][0] == '-')) {
      std::fprintf(stderr,
                   "hazeloop-mod: a subcommand comes first: info, trace, render or play (see "
                   "hazeloop-mod --help)\n");
      return host::kExitUsage;
    }
    // The first word is no subcommand. It is compared with the known names for a slip of the keys,
    // and failing that taken for a module's name.
    if (sub.empty() && argc > 1 && argv[1][0] != '-') {
      std::vector<std::string> names;
      // The empty filter asks CLI11 for all the subcommands there are, where the call without one
      // gives those on the command line.
      for (const CLI::App* s : app.get_subcommands({})) names.push_back(s->get_name());
      const std::string near = host::NearestName(argv[1], names);
      if (!near.empty()) {
        std::fprintf(stderr,
                     "hazeloop-mod: no subcommand %s; did you mean %s? (see hazeloop-mod --help)\n",
                     argv[1], near.c_str());
        return host::kExitUsage;
      }
      // A file named first, as other players take it.
      std::fprintf(
          stderr,
          "hazeloop-mod: a subcommand comes first: info, trace, render or play (hazeloop-mod "
          "play %s plays it; see hazeloop-mod --help)\n",
          argv[1]);
      return host::kExitUsage;
    }
    std::string what = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
      // An empty line means there is no better wording, and CLI11's own message stays.
      const std::string line = host::UnexpectedArgumentLine(app, [](const std::string& arg) {
        return "unexpected argument '" + arg + "': one FILE at most";
      });
      if (!line.empty()) what = line;
    }
    std::fprintf(stderr, "hazeloop-mod: %s (see hazeloop-mod%s --help)\n", what.c_str(),
                 sub.c_str());
    return host::kExitUsage;
  }
  // A trace with neither a limit nor --to-end would otherwise run on as long as the song repeats.
  if (trace->parsed() && ticks < 0) to_end = true;
  // The text passed the option's check, so the result needs no second look. Left out,
  // begin.seconds keeps its default and counts as not asked.
  if (!seek.empty()) modtool::ParseTime(seek, begin.seconds);
  // Checks that need the whole line, as the options may come in any order. At most one of these
  // was parsed, and info has no options of this kind to check.
  for (const CLI::App* sub : {trace, render, play}) {
    if (!sub->parsed()) continue;
    std::string refused = Refused(sub, choice, format, device);
    // Set-up options without a card would be ignored silently, so they are refused instead.
    if (refused.empty() && setup_given > 0) {
      if (device.empty()) {
        refused = "--cpu, --no-fpu and the card's options set up the virtual PC of --device";
      } else {
        // Checked on a copy with the card's name put in. The run gets the set-up as it was given
        // and the name beside it.
        host::Setup checked = setup;
        checked.machine.sound.name = device;
        refused = host::FinishSetup(checked, 0);
      }
    }
    if (!refused.empty()) {
      std::fprintf(stderr, "hazeloop-mod: %s\n", refused.c_str());
      return host::kExitUsage;
    }
  }

  // The subcommand asked for; its exit code.
  auto run_subcommand = [&]() -> int {
    // An empty file name stands for the embedded soundtrack, here and for the other subcommands.
    if (info->parsed()) {
      modtool::InfoOptions options;
      options.protracker = choice.protracker;
      options.strict = choice.core.strict;
      options.json = json;
      return modtool::Info(modtool::ReadModuleSource(file), options);
    }
    if (trace->parsed() && choice.protracker)
      return TraceProTracker(file, format, ticks, choice.core, out);
    if (trace->parsed()) return Trace(file, format, ticks, to_end, out);
    // One empty name makes the loops below run once.
    if (files.empty()) files.push_back("");  // the embedded soundtrack
    if (play->parsed()) {
      modtool::PlayOptions options;
      options.protracker = choice.protracker;
      options.core = choice.core;
      options.format = format;
      options.device = device;
      options.setup = setup;
      options.loop = loop;
      options.begin = begin;
      options.gain_db = gain;
      std::mt19937 random(std::random_device{}());
      // Made once around all the songs, so that it lasts through the gaps between them and goes
      // only when the list is done or quit.
      const modtool::Terminal keys_between_songs;
      do {
        // Inside the loop, so every round gets a new order and still plays each file once.
        if (shuffle) std::shuffle(files.begin(), files.end(), random);
        // Quitting ends the whole list at once, also with --loop-all; any other end goes on to the
        // next file.
        for (const std::string& f : files)
          if (modtool::Play(modtool::ReadModuleSource(f), options) == modtool::PlayEnd::kQuit)
            return 0;
      } while (loop_all);
      return 0;
    }
    // Each file would be written over the one before, so this is refused before anything is
    // rendered.
    if (files.size() > 1 && !out.empty())
      throw HostError(host::kExitUsage,
                      "-o names one file: several FILEs are each written beside themselves "
                      "(FILE.wav)");
    for (const std::string& f : files) {
      const int code =
          RenderOne(f, out, raw, force, gain, device, setup, seconds, begin, choice, format, quiet);
      // The first failure ends the list, whether it comes as a code or as an exception; files
      // already rendered stay.
      if (code != 0) return code;
    }
    return 0;
  };
  // Installed before the run and after the parse, so the checks along the way can turn a signal
  // into the HostStop caught below.
  host::InstallStopSignals();
  try {
    const int code = run_subcommand();
    // Inside the try, so that output lost in the last flush is reported and changes the exit code.
    // Without it a full disk behind a redirected report would pass as success.
    FinishStandardOutput();
    return code;
  } catch (const HostError& e) {
    std::fprintf(stderr, "hazeloop-mod: %s\n", e.what());
    return e.exit_code;
  } catch (const host::HostStop& stop) {
    // Stopping live sound this way is ordinary use and leaves no file to explain, so only the code
    // tells of it.
    if (play->parsed()) return host::kExitInterrupted;
    // A trace without -o goes to standard output.
    const std::string to = !out.empty() ? out : "standard output";
    // What went down a stream cannot be taken back, so the message says where it ends. For
    // standard output this depends on whether a trace line was already handed over.
    const bool streamed = !out.empty() ? host::IsStreamPath(out) : gWroteStandardOutput;
    const std::string left = streamed ? "what went to " + to + " ends there" : "nothing written";
    std::fprintf(stderr, "hazeloop-mod: interrupted by %s; %s\n", host::StopSignalName(stop.signal),
                 left.c_str());
    return host::kExitInterrupted;
  }
}
