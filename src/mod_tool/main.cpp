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
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "machine/sound_setup.h"
#include "mod_tool/device/run.h"
#include "mod_tool/info.h"
#include "mod_tool/play.h"
#include "mod_tool/render.h"
#include "mod_tool/song.h"
#include "mod_tool/terminal.h"
#include "output/errors.h"
#include "output/exit_codes.h"
#include "output/file.h"
#include "output/progress.h"
#include "output/stop_signals.h"
#include "output/wav_file.h"
#include "protracker/protracker.h"
#include "start/cli_options.h"

namespace {

using host::FormatDuration;
using host::HostError;
using modtool::CheckSignal;
using modtool::Format;
using modtool::Mix;

// The progress bar, which is also where a signal stops a render.
class RenderProgress {
 public:
  explicit RenderProgress(bool enabled) : bar_(enabled, "song") {}
  ~RenderProgress() { bar_.Clear(); }
  void Update(double seconds, double fraction) {
    CheckSignal();
    bar_.Update(seconds, fraction);
  }
  // The summary line's figure.
  std::string Speed(double seconds) const {
    const double wall = bar_.WallSeconds();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0fx real time", wall > 0 ? seconds / wall : 0.0);
    return buf;
  }
  void Clear() { bar_.Clear(); }

 private:
  host::Progress bar_;
};

// Where the renderer's bytes go: the WAV file.
class WavSink : public modtool::PcmSink {
 public:
  explicit WavSink(host::WavFile& wav) : wav_(wav) {}
  void Pcm(const uint8_t* bytes, size_t count) override { wav_.Write(bytes, count); }

 private:
  host::WavFile& wav_;
};

std::string FormatName(const Format& f) {
  const char* mix = f.mix == Mix::kMono     ? "mono"
                    : f.mix == Mix::kStereo ? "stereo"
                                            : "cross-fed stereo";
  return std::to_string(f.bits) + "-bit " + mix + " " + std::to_string(f.rate) + " Hz";
}

// ---- trace ------------------------------------------------------------------

// Where trace lines go: standard output, or a file that appears when complete.
class TraceOutput {
 public:
  explicit TraceOutput(const std::string& path) : to_file_(!path.empty()) {
    if (to_file_) file_.Open(path);
  }
  void Put(const std::string& line) {
    if (to_file_) {
      file_.Write(line.data(), line.size());
    } else if (std::fputs(line.c_str(), stdout) == EOF) {
      throw HostError(host::kExitWriteFailed,
                      "cannot write the trace: " + std::string(std::strerror(errno)));
    }
  }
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
  modtool::LoadSong(source, format);
  TraceOutput output(out_path);
  modtool::TraceSong(max_ticks, to_end, [&](const std::string& line) {
    CheckSignal();
    output.Put(line);
  });
  output.Commit();
  return 0;
}

// ---- the ProTracker core ----------------------------------------------------

void LoadProTracker(protracker::Player& player, const modtool::ModuleSource& source, uint32_t rate,
                    const modtool::CoreSettings& settings) {
  modtool::LoadCore(player, source, settings);
  player.SetRate(rate);
}

// The effect code as the show's trace writes it (0 none; 1-12, 14, 16 for
// effects 0-B, D, F; 17-32 for E0-EF), so that one reader takes both.
int EffectCode(int command, int param) {
  if (command == 0 && param == 0) return 0;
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
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);
  std::vector<modtool::TraceChannel> channels(size_t(player.channels()));
  for (long long tick = 1; max_ticks < 0 || tick <= max_ticks; ++tick) {
    CheckSignal();
    if (player.Step(sound.data()) == 0) break;
    for (int ch = 0; ch < player.channels(); ++ch) {
      const protracker::ChannelView v = player.Channel(ch);
      const int param = (v.command == 0xE) ? v.param & 0x0F : v.param;
      channels[size_t(ch)] = modtool::TraceChannel{
          v.period, v.volume,   v.sample,        EffectCode(v.command, v.param),
          param,    v.position, v.active ? 1 : 0};
    }
    output.Put(modtool::TraceLine(tick, player.order(), player.row(), player.speed(), channels));
  }
  output.Commit();
  return 0;
}

int RenderProTracker(const std::string& path, const Format& format, double seconds,
                     const modtool::CoreSettings& settings, const std::string& out_path,
                     bool quiet) {
  const modtool::ModuleSource source = modtool::ReadModuleSource(path);
  protracker::Player player;
  LoadProTracker(player, source, format.rate, settings);
  host::WavFile wav;
  wav.Open(out_path, host::WavFormat{format.rate, 2, 16});
  RenderProgress progress(!quiet);
  const uint64_t target = seconds > 0 ? uint64_t(std::llround(seconds * format.rate)) : 0;
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);
  uint64_t frames = 0;
  while (target == 0 || frames < target) {
    size_t n = player.Step(sound.data());
    if (n == 0) {
      if (target == 0) break;
      player.PlayOn();  // --seconds: the song plays on, as it goes
      continue;
    }
    if (target != 0) n = size_t(std::min<uint64_t>(n, target - frames));
    wav.Write(sound.data(), n);
    frames += n;
    if (player.ticks() % 16 == 0) {
      const double fraction = target != 0
                                  ? double(frames) / double(target)
                                  : (player.order() + player.row() / 64.0) / player.song_length();
      progress.Update(double(frames) / format.rate, std::clamp(fraction, 0.0, 1.0));
    }
  }
  progress.Clear();
  wav.Finish();
  if (!quiet) {
    const double audio = double(frames) / format.rate;
    std::fprintf(stderr, "%s: %s of sound (ProTracker core, 16-bit stereo %u Hz, %s), %s\n",
                 out_path.c_str(), FormatDuration(audio).c_str(), format.rate,
                 target == 0 ? "to the song's end" : "as asked", progress.Speed(audio).c_str());
  }
  return 0;
}

// ---- render -----------------------------------------------------------------

// Through an emulated device: the host's 48 kHz stereo from power-on.
int RenderDevice(const modtool::ModuleSource& source, const modtool::DeviceRun& run,
                 const std::string& out_path, bool quiet) {
  host::WavFile wav;
  wav.Open(out_path, modtool::kDeviceWavFormat);
  RenderProgress progress(!quiet);
  const modtool::DeviceRenderStats stats = modtool::RenderThroughDevice(
      source, run, wav,
      [&](uint64_t frames, double f) { progress.Update(double(frames) / 48000, f); });
  progress.Clear();
  wav.Finish();
  if (!quiet) {
    std::fprintf(stderr, "%s: %s of sound through the %s%s (%s), %s\n", out_path.c_str(),
                 FormatDuration(stats.seconds).c_str(), stats.device.c_str(),
                 run.protracker ? ", the ProTracker core" : "",
                 stats.song_end ? "to the song's end" : "as asked",
                 progress.Speed(stats.seconds).c_str());
  }
  return 0;
}

int Render(const std::string& path, const Format& format, double seconds,
           const std::string& out_path, bool quiet) {
  const modtool::ModuleSource source = modtool::ReadModuleSource(path);
  modtool::LoadSong(source, format);
  host::WavFile wav;
  wav.Open(out_path, format.wav());
  WavSink sink(wav);
  RenderProgress progress(!quiet);
  modtool::RenderStop stop;
  stop.seconds = seconds;
  const modtool::RenderStats stats =
      modtool::RenderSong(format, stop, sink, [&](uint64_t frames, double fraction) {
        progress.Update(double(frames) / format.rate, fraction);
      });
  progress.Clear();
  wav.Finish();
  if (!quiet) {
    const double audio = double(stats.frames) / format.rate;
    std::fprintf(stderr, "%s: %s of sound (%s, %s), %s\n", out_path.c_str(),
                 FormatDuration(audio).c_str(), FormatName(format).c_str(),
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
  return [names](std::string& value) -> std::string {
    std::string lower;
    for (char c : value) lower += char(std::tolower(static_cast<unsigned char>(c)));
    std::string all;
    for (const auto& [name, v] : names) {
      if (name == lower) {
        value = std::to_string(int(v));
        return "";
      }
      all += (all.empty() ? "" : ", ") + name;
    }
    return "'" + value + "' is not one of " + all;
  };
}

// The player options of every subcommand.
struct PlayerChoice {
  bool protracker = false;
  modtool::CoreSettings core;
};

void AddPlayerOptions(CLI::App* app, PlayerChoice& choice, bool sound) {
  app->add_option("--player", choice.protracker,
                  "show (the show's own player, the default) or protracker (the ProTracker core: "
                  "ProTracker 2/3's rules, 16-bit stereo)")
      ->transform(CLI::Validator(Named<bool>({{"show", false}, {"protracker", true}}), "", ""))
      ->type_name("show|protracker")
      ->default_str("show");
  app->add_flag("--strict", choice.core.strict,
                "the ProTracker core plays every module by ProTracker's rules (three octaves, no "
                "panning), also those that look made in a PC tracker");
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

void AddDeviceOption(CLI::App* app, std::string& device, const char* what) {
  app->add_option("--device", device, what)
      ->check(
          [](const std::string& name) {
            machine::SoundSetup setup;
            setup.name = name;
            const auto problem = machine::CheckSoundSetup(setup);
            return problem ? problem->why : std::string();
          },
          "")
      ->type_name("NAME");
}

// What the options ask that the chosen player or device cannot do: one
// line, or empty.
std::string Refused(const CLI::App* sub, const PlayerChoice& choice, const Format& format,
                    const std::string& device) {
  const bool sound_format = sub->count("--bits") + sub->count("--mix") > 0;
  if (!device.empty()) {
    if (sub->count("--rate") > 0 || sound_format)
      return "--device " + device +
             " plays at the card's own rate and format (the show's detection chooses them): "
             "--rate, --bits and --mix do not apply";
    machine::SoundSetup setup;
    setup.name = device;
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
  if (!choice.protracker && format.rate > modtool::kMaxRate)
    return "--rate: the show's player mixes at most 46049 Hz";
  if (choice.protracker && sound_format)
    return "--player protracker plays 16-bit stereo: --bits and --mix do not apply";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "hazeloop-mod: the module tool. Reports, traces, renders and plays a tracker module (MOD)\n"
      "with the show's own player or the ProTracker core, the embedded soundtrack when no FILE\n"
      "is given."};
  app.name("hazeloop-mod");
  app.require_subcommand(1);
  std::string file, out, device;
  Format format;
  long long ticks = -1;
  bool to_end = false, quiet = false, json = false, loop = false;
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
      "one JSON line per tick: the position after the tick and each channel's period, volume, "
      "sample,\n"
      "effect code (0 none; 1-12, 14, 16 for effects 0-B, D, F; 17-32 for E0-EF), parameter,\n"
      "byte position and active flag. Without --ticks it runs to the song's end.");
  trace->add_option("FILE", file, "module file")->type_name("");
  host::AddNumberOption(trace, "--ticks", ticks, "at most this many ticks",
                        host::NumberRange<long long>{0, std::nullopt})
      ->type_name("N");
  trace->add_flag("--to-end", to_end,
                  "stop at the song's end (the first return to a row already played)");
  trace->add_option("-o,--output", out, "write the trace to this file instead of standard output")
      ->type_name("FILE");
  AddFormatOptions(trace, format);
  AddPlayerOptions(trace, choice, true);

  CLI::App* render = app.add_subcommand("render",
                                        "the sound, through the chosen player's mixer, as a WAV "
                                        "file; to the song's end\n"
                                        "(the first return to a row already played), or for "
                                        "--seconds (the song repeats)");
  render->add_option("FILE", file, "module file")->type_name("");
  render->add_option("-o,--output", out, "the WAV file to write")->required()->type_name("OUT.wav");
  host::AddNumberOption(render, "--seconds", seconds, "render this long instead",
                        host::NumberRange<double>{0, 1e9, true})
      ->type_name("S");
  render->add_flag("-q,--quiet", quiet, "no progress bar and no summary");
  AddDeviceOption(render, device,
                  "play through an emulated card instead (a set-up of the show's --sound), with "
                  "the show's own sound start or, with --player protracker, the core on the "
                  "show's drivers; the WAV is the host's 48 kHz stereo from power-on");
  AddFormatOptions(render, format);
  AddPlayerOptions(render, choice, true);

  CLI::App* play = app.add_subcommand(
      "play",
      "the sound, live, through the computer's audio. On a terminal a status line shows the\n"
      "position, row, time, length and level, and keys work: space pauses, left/right (or p/n)\n"
      "go back or on a position, l loops, q or Escape quits.");
  play->add_option("FILE", file, "module file")->type_name("");
  play->add_flag("--loop", loop, "play on past the song's end (the l key turns it on and off)");
  AddDeviceOption(play, device,
                  "play through an emulated card, as render --device does, in real time");
  AddFormatOptions(play, format);
  AddPlayerOptions(play, choice, true);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // One line: what is wrong, and where to read more.
    std::string sub;
    for (const CLI::App* s : app.get_subcommands()) sub = " " + s->get_name();
    if (sub.empty() && dynamic_cast<const CLI::RequiredError*>(&e) &&
        (argc < 2 || argv[1][0] == '-')) {
      std::fprintf(stderr,
                   "hazeloop-mod: a subcommand comes first: info, trace, render or play (see "
                   "hazeloop-mod --help)\n");
      return host::kExitUsage;
    }
    if (sub.empty() && argc > 1 && argv[1][0] != '-') {
      std::vector<std::string> names;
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
      const std::string line = host::UnexpectedArgumentLine(app, [](const std::string& arg) {
        return "unexpected argument '" + arg + "': one FILE at most";
      });
      if (!line.empty()) what = line;
    }
    std::fprintf(stderr, "hazeloop-mod: %s (see hazeloop-mod%s --help)\n", what.c_str(),
                 sub.c_str());
    return host::kExitUsage;
  }
  if (trace->parsed() && ticks < 0) to_end = true;
  for (const CLI::App* sub : {trace, render, play}) {
    if (!sub->parsed()) continue;
    const std::string refused = Refused(sub, choice, format, device);
    if (!refused.empty()) {
      std::fprintf(stderr, "hazeloop-mod: %s\n", refused.c_str());
      return host::kExitUsage;
    }
  }

  host::InstallStopSignals();
  try {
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
    if (play->parsed()) {
      modtool::PlayOptions options;
      options.protracker = choice.protracker;
      options.core = choice.core;
      options.format = format;
      options.device = device;
      options.loop = loop;
      return modtool::Play(modtool::ReadModuleSource(file), options);
    }
    if (!device.empty()) {
      modtool::DeviceRun run;
      run.device = device;
      run.stop.seconds = seconds;
      run.protracker = choice.protracker;
      run.core = choice.core;
      return RenderDevice(modtool::ReadModuleSource(file), run, out, quiet);
    }
    if (choice.protracker) return RenderProTracker(file, format, seconds, choice.core, out, quiet);
    return Render(file, format, seconds, out, quiet);
  } catch (const HostError& e) {
    std::fprintf(stderr, "hazeloop-mod: %s\n", e.what());
    return e.exit_code;
  } catch (const host::HostStop& stop) {
    if (play->parsed()) return host::kExitInterrupted;
    const std::string left = !out.empty() && host::IsStreamPath(out)
                                 ? "what went to " + out + " ends there"
                                 : "nothing written";
    std::fprintf(stderr, "hazeloop-mod: interrupted by %s; %s\n", host::StopSignalName(stop.signal),
                 left.c_str());
    return host::kExitInterrupted;
  }
}
