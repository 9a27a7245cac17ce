// hazeloop-mod: the show's module player as a command-line tool.
//   info [FILE]              what the module holds and how long it plays
//   trace [FILE]             one JSON line per tick: the song position and every channel
//   render [FILE] -o OUT.wav the sound, through the show's own mixer and output conversion
// Without FILE the embedded soundtrack is used. Builds on mod_render.h;
// `--player protracker` traces and renders with the ProTracker core
// (src/protracker) instead.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "host/errors.h"
#include "host/exit_codes.h"
#include "host/mod_device.h"
#include "host/mod_render.h"
#include "host/output_file.h"
#include "host/progress.h"
#include "host/stop_signals.h"
#include "host/wav_file.h"
#include "machine/sound_setup.h"
#include "player/effects.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/player.h"
#include "protracker/protracker.h"

namespace {

using host::FormatDuration;
using host::HostError;
using modtool::Format;
using modtool::Mix;

// A stop signal (stop_signals.h) throws HostStop: the outputs are dropped on
// the way out.
void CheckSignal() {
  // Polling is explicit: the signal is noticed when a render or trace reaches this call, so every
  // long loop or callback here has to come through it regularly, directly or by way of
  // RenderProgress::Update.
  host::ThrowIfStopSignal();
}

// The progress bar, which is also where a signal stops a render.
class RenderProgress {
 public:
  explicit RenderProgress(bool enabled) : bar_(enabled, "song") {}
  // Clearing here covers the ways out by exception: a HostError or HostStop passing through a
  // render still takes the bar off the terminal before main prints its message.
  ~RenderProgress() { bar_.Clear(); }
  void Update(double seconds, double fraction) {
    // The check comes first and does not depend on `enabled`, so a render with --quiet, which
    // shows no bar, can still be interrupted.
    CheckSignal();
    bar_.Update(seconds, fraction);
  }
  // The summary line's figure.
  std::string Speed(double seconds) const {
    // Seconds of sound made per second of waiting: 180 s rendered in 2 s gives "90x real time". A
    // wall time of zero prints 0x instead of dividing by it.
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
  // Keeps a reference, so the WavFile must outlive the sink; Render declares the file first for
  // that reason. Opening and finishing the file stay with the caller.
  explicit WavSink(host::WavFile& wav) : wav_(wav) {}
  void Pcm(const uint8_t* bytes, size_t count) override { wav_.Write(bytes, count); }

 private:
  host::WavFile& wav_;
};

// For the summary line: 16 bits, kCross and 44100 give "16-bit cross-fed stereo 44100 Hz". Any mix
// that is neither mono nor stereo gets the cross-fed name, so a new Mix value needs a branch here.
std::string FormatName(const Format& f) {
  const char* mix = f.mix == Mix::kMono     ? "mono"
                    : f.mix == Mix::kStereo ? "stereo"
                                            : "cross-fed stereo";
  return std::to_string(f.bits) + "-bit " + mix + " " + std::to_string(f.rate) + " Hz";
}

// Printable text of a fixed-size name field, quoted for the terminal.
std::string Quoted(const uint8_t* p, size_t n) {
  std::string s = "\"";
  // A name that fills its field has no terminating zero, so n ends the loop as well. Control
  // bytes, bytes from 127 up and the quote itself turn into '?', which keeps escape sequences in a
  // module away from the terminal and the closing quote unambiguous.
  for (size_t i = 0; i < n && p[i] != 0; ++i)
    s += (p[i] >= 32 && p[i] < 127 && p[i] != '"') ? char(p[i]) : '?';
  return s + "\"";
}

// Throws the sound away. Info plays the whole song into it, because the length is found by playing
// the song and not by reading it from the header.
class NullSink : public modtool::PcmSink {
 public:
  void Pcm(const uint8_t*, size_t) override {}
};

// ---- info -------------------------------------------------------------------

// The module's effect numbers as a tracker writes them, from the packed cells.
std::set<std::string> EffectsUsed(const modtool::ModuleSource& source) {
  const ModuleTag tag = ReadModuleTag(source.bytes.data() + 1080);
  // The old layout puts the patterns after the title, 15 sample headers, two bytes and the order
  // list: 20 + 15 * 30 + 2 + 128 = 600. The newer one has more sample slots and the tag in front
  // of them.
  const size_t start = tag.old_layout ? 600 : kModuleHeaderBytes;
  // The counts come from the global Song, so LoadSong must already have run on this same source.
  // Cells are counted over all the loaded patterns, whether or not the order list reaches them.
  const size_t cells = size_t(Song.PatternCount) * Song.ChannelCount * kPatternRows;
  std::set<std::string> used;
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < cells; ++i) {
    const uint8_t* c = source.bytes.data() + start + 4 * i;
    // A cell is four bytes: the low half of the third is the effect number and the fourth its
    // parameter. The high half of the third belongs to the sample number and is masked off.
    const int effect = c[2] & 0x0F, param = c[3];
    // Effect 0 with parameter 0 is an empty effect column. With any other parameter it is an
    // arpeggio, and is listed as "0".
    if (effect == 0 && param == 0) continue;
    std::string name(1, kHex[effect]);
    // Effect E is a family whose member is picked by the parameter's high half, so E with
    // parameter 0x93 is listed as "E9". The set then keeps one entry however often it occurs.
    if (effect == 0xE) name += kHex[param >> 4];
    used.insert(name);
  }
  return used;
}

bool PlayedByThisPlayer(const std::string& effect) {
  // Lists what is ignored; a name missing from it counts as played. The spelling must match what
  // EffectsUsed builds, one hex digit or E with a second, or the lookup misses. Keep it in step
  // with the player's effect handling.
  static const std::set<std::string> kIgnored = {"0",  "8",  "E0", "E3", "E4", "E5", "E6",
                                                 "E7", "E8", "E9", "EC", "ED", "EE", "EF"};
  return kIgnored.count(effect) == 0;
}

int Info(const std::string& path) {
  const modtool::ModuleSource source = modtool::ReadModuleSource(path);
  const Format format;
  // Fills the global Song that the lines below print from. The raw header is read beside it, to
  // show where the file and the loaded song differ.
  modtool::LoadSong(source, format);
  const uint8_t* h = source.bytes.data();
  const ModuleTag tag = ReadModuleTag(h + 1080);
  // The song length byte follows the sample headers: 20 + 30 * 15 = 470 in the old layout, 20 + 30
  // * 31 = 950 in the other. The restart byte is the one after it.
  const size_t list = tag.old_layout ? 470 : 950;

  std::printf("module    %s (%zu bytes, %u read)\n", source.name.c_str(), source.bytes.size(),
              ReadPosition);
  std::printf("title     %s\n", Quoted(h, 20).c_str());
  if (tag.old_layout) {
    std::printf("tag       none: the 15-slot layout (order list at 470, patterns from 600)\n");
  } else {
    std::printf("tag       %s\n", Quoted(h + 1080, 4).c_str());
  }
  std::printf("channels  %d\n", Song.ChannelCount);
  std::printf("slots     %d sample slots\n", Song.SampleCount);
  std::printf("song      %d orders", Song.SongLength);
  // Song.SongLength is the length the loader settled on; the header's own byte is shown when the
  // two disagree.
  if (h[list] != Song.SongLength) std::printf(" (the header says %d; the list has 128)", h[list]);
  std::printf(", restart byte %d (not used: the song repeats from order 0)\n", h[list + 1]);
  std::printf("orders   ");
  for (int i = 0; i < Song.SongLength; ++i) std::printf(" %d", Song.Orders[i]);
  std::printf("\npatterns  %d\n", Song.PatternCount);

  {
    NullSink sink;
    // An empty RenderStop sets no time limit, so this runs until the song repeats. The progress
    // callback draws nothing and is there so that a signal can end a long song.
    const modtool::RenderStats stats =
        modtool::RenderSong(format, {}, sink, [](uint64_t, double) { CheckSignal(); });
    // The time comes from the frames counted: 882000 frames at 44100 Hz are 20 seconds.
    std::printf("length    %s until the song repeats (%llu ticks of %d frames at %u Hz)\n",
                FormatDuration(double(stats.frames) / format.rate).c_str(),
                static_cast<unsigned long long>(stats.ticks), FramesPerTick, format.rate);
  }

  std::printf("samples   slot  name                      length  loop           volume\n");
  for (int i = 0; i < Song.SampleCount; ++i) {
    const SampleRecord& s = Song.Samples[i];
    // Sample headers are 30 bytes each behind the 20-byte title, so slot 3 (i = 2) starts at byte
    // 80. Within one, the name takes 22 bytes and the length follows.
    const uint8_t* sh = h + 20 + 30 * i;
    // A slot is left out when it has neither sound nor a name. Empty slots with a name are
    // printed, since musicians often use them for messages.
    if (s.length == 0 && sh[0] == 0) continue;
    char loop[32] = "-";
    // A loop end of 0 marks a sample that plays once; the column then keeps its "-".
    if (s.loop_end != 0) std::snprintf(loop, sizeof loop, "%d-%d", s.loop_start, s.loop_end);
    std::printf("          %4d  %-24s  %6d  %-13s  %6d", i + 1, Quoted(sh, 22).c_str(), s.length,
                loop, s.volume);
    // The file stores the length big-endian in 16-bit words: bytes 0x12 0x34 are 0x1234 = 4660
    // words, or 9320 bytes. A difference from the loaded length means that the loader shortened
    // the sample.
    const int stored = ((sh[22] << 8) | sh[23]) * 2;
    if (stored != s.length) std::printf("  (cut from %d bytes)", stored);
    std::printf("\n");
  }

  const std::set<std::string> effects = EffectsUsed(source);
  std::string all, ignored;
  for (const std::string& e : effects) {
    all += " " + e;
    if (!PlayedByThisPlayer(e)) ignored += " " + e;
  }
  // Each name in the list brings its own leading space, which is why the placeholder is written "
  // none": the columns line up either way.
  std::printf("effects  %s\n", all.empty() ? " none" : all.c_str());
  if (!ignored.empty())
    std::printf("          read and ignored by this player:%s\n", ignored.c_str());
  return 0;
}

// ---- trace ------------------------------------------------------------------

// Where trace lines go: standard output, or a file that appears when complete.
class TraceOutput {
 public:
  // An empty path selects standard output and no file is opened. With a path, failure to open is
  // met here, before the first tick is traced.
  explicit TraceOutput(const std::string& path) : to_file_(!path.empty()) {
    if (to_file_) file_.Open(path);
  }
  // Adds no line end of its own, so `line` has to bring it.
  void Put(const std::string& line) {
    if (to_file_) {
      file_.Write(line.data(), line.size());
    } else if (std::fputs(line.c_str(), stdout) == EOF) {
      throw HostError(host::kExitWriteFailed,
                      "cannot write the trace: " + std::string(std::strerror(errno)));
    }
  }
  // Call it once, after the last line. An exception on the way skips it, and the unfinished file
  // does not appear under its name.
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
  // Constructed after the module has loaded, so a file that cannot be read as a module fails
  // before any output is opened.
  TraceOutput output(out_path);
  modtool::TraceSong(max_ticks, to_end, [&](const std::string& line) {
    // Checked before the line is written, so a stop falls between two whole lines.
    CheckSignal();
    output.Put(line);
  });
  output.Commit();
  return 0;
}

// ---- the ProTracker core ----------------------------------------------------

void LoadProTracker(protracker::Player& player, const modtool::ModuleSource& source, uint32_t rate,
                    protracker::Interpolation interpolation) {
  std::string error;
  // Load returns true on failure, with the reason in `error`; reading it as a success flag would
  // turn the test round. The source's name is put in front so that the message says which module
  // was refused.
  if (!player.Load(source.bytes.data(), source.bytes.size(), error))
    throw HostError(host::kExitLoadError, source.name + ": " + error);
  // Both callers ask for MaxTickFrames after this function returns, so their buffers are sized
  // with the output rate already set.
  player.SetRate(rate);
  player.SetInterpolation(interpolation);
}

// The effect code as the show's trace writes it (0 none; 1-12, 14, 16 for
// effects 0-B, D, F; 17-32 for E0-EF), so that one reader takes both.
int EffectCode(int command, int param) {
  // The empty effect has to be caught first: 0 with parameter 0 gives 0, while an arpeggio such as
  // 0x37 falls through and gives 1.
  if (command == 0 && param == 0) return 0;
  // E takes the parameter's high half into the code: parameter 0x93 gives 17 + 9 = 26. The plain
  // rule would give 15 for the whole family.
  if (command == 0xE) return 17 + (param >> 4);
  return command + 1;
}

// Without --ticks it stops at the song's end (as the core finds it), so
// to_end is the core's own rule here.
int TraceProTracker(const std::string& path, const Format& format, long long max_ticks,
                    protracker::Interpolation interpolation, const std::string& out_path) {
  const modtool::ModuleSource source = modtool::ReadModuleSource(path);
  protracker::Player player;
  LoadProTracker(player, source, format.rate, interpolation);
  TraceOutput output(out_path);
  // Two samples for each stereo frame of the longest tick. Step needs somewhere to write its
  // sound, although a trace does not use it.
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);
  std::vector<modtool::TraceChannel> channels(size_t(player.channels()));
  // A negative max_ticks means no limit, and ticks count from 1: --ticks 3 traces 1, 2 and 3, and
  // --ticks 0 writes an empty trace.
  for (long long tick = 1; max_ticks < 0 || tick <= max_ticks; ++tick) {
    CheckSignal();
    // Step returns the number of frames it made, and 0 at the song's end. Leaving before the Put
    // means that no line is written for that last call. The channel views read below show the
    // state after the tick.
    if (player.Step(sound.data()) == 0) break;
    for (int ch = 0; ch < player.channels(); ++ch) {
      const protracker::ChannelView v = player.Channel(ch);
      // For E the high half of the parameter is already in the effect code, so the low half is
      // left: E93 is traced as code 26 with parameter 3.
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
                     protracker::Interpolation interpolation, const std::string& out_path,
                     bool quiet) {
  const modtool::ModuleSource source = modtool::ReadModuleSource(path);
  protracker::Player player;
  LoadProTracker(player, source, format.rate, interpolation);
  host::WavFile wav;
  // Opened after the module has loaded, so a bad module does not touch the output. Two channels of
  // 16 bits match what Step writes.
  wav.Open(out_path, host::WavFormat{format.rate, 2, 16});
  RenderProgress progress(!quiet);
  // The length in frames, where 0 stands for "until the song ends": 2.5 s at 44100 Hz is 110250
  // frames.
  const uint64_t target = seconds > 0 ? uint64_t(std::llround(seconds * format.rate)) : 0;
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);
  uint64_t frames = 0;
  while (target == 0 || frames < target) {
    size_t n = player.Step(sound.data());
    // No frames means that the song is over. Without a target that ends the render; with one the
    // song starts again and the loop goes on from the same frame count.
    if (n == 0) {
      if (target == 0) break;
      player.Restart();  // --seconds: the song repeats
      continue;
    }
    // Cuts the last tick so that the file has exactly the length asked for: with 250 frames to go,
    // a tick of 882 is written as 250.
    if (target != 0) n = size_t(std::min<uint64_t>(n, target - frames));
    wav.Write(sound.data(), n);
    frames += n;
    // Every sixteenth tick is often enough for the bar. It is also this loop's signal check, so a
    // stop can wait for up to that many ticks.
    if (player.ticks() % 16 == 0) {
      // Without a target the share is the place in the order list, not time: order 10, row 32 of a
      // 40-order song is 10.5 / 40, about 26%. Pattern jumps can make it leap, and the clamp below
      // keeps it within the bar.
      const double fraction = target != 0
                                  ? double(frames) / double(target)
                                  : (player.order() + player.row() / 64.0) / player.song_length();
      progress.Update(double(frames) / format.rate, std::clamp(fraction, 0.0, 1.0));
    }
  }
  progress.Clear();
  // Reached when all the sound has been written; an exception skips it and leaves the file
  // unfinished.
  wav.Finish();
  if (!quiet) {
    const double audio = double(frames) / format.rate;
    // The summary goes to standard error, so it cannot mix with sound or data sent to standard
    // output.
    std::fprintf(stderr, "%s: %s of sound (ProTracker core, 16-bit stereo %u Hz, %s), %s\n",
                 out_path.c_str(), FormatDuration(audio).c_str(), format.rate,
                 target == 0 ? "to the song's end" : "as asked", progress.Speed(audio).c_str());
  }
  return 0;
}

// ---- render -----------------------------------------------------------------

// Through an emulated device: the host's 48 kHz stereo from power-on.
int RenderDevice(const modtool::ModuleSource& source, const std::string& device, double seconds,
                 const std::string& out_path, bool quiet) {
  host::WavFile wav;
  // The device decides the format here, which is why no Format is passed in: --rate, --bits and
  // --mix do not reach this path. The 48000 in the progress callback must agree with this WAV
  // format.
  wav.Open(out_path, modtool::kDeviceWavFormat);
  RenderProgress progress(!quiet);
  modtool::RenderStop stop;
  stop.seconds = seconds;
  const modtool::DeviceRenderStats stats = modtool::RenderThroughDevice(
      source, device, stop, wav,
      [&](uint64_t frames, double f) { progress.Update(double(frames) / 48000, f); });
  progress.Clear();
  wav.Finish();
  if (!quiet) {
    std::fprintf(stderr, "%s: %s of sound through the %s (%s), %s\n", out_path.c_str(),
                 FormatDuration(stats.seconds).c_str(), stats.device.c_str(),
                 stats.song_end ? "to the song's end" : "as asked",
                 progress.Speed(stats.seconds).c_str());
  }
  return 0;
}

int Render(const std::string& path, const Format& format, double seconds,
           const std::string& out_path, bool quiet, const std::string& device) {
  const modtool::ModuleSource source = modtool::ReadModuleSource(path);
  // Branches off before LoadSong: the device path is handed the module's bytes and not the global
  // Song.
  if (!device.empty()) return RenderDevice(source, device, seconds, out_path, quiet);
  // Must come before RenderSong, which plays the global Song, and gets the same format as the
  // render. A module that fails to load stops here, before the WAV file is opened.
  modtool::LoadSong(source, format);
  host::WavFile wav;
  wav.Open(out_path, format.wav());
  WavSink sink(wav);
  RenderProgress progress(!quiet);
  modtool::RenderStop stop;
  // 0, main's value when --seconds is absent, leaves the end to the song. The summary reads
  // stats.song_end to say which of the two ended it.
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

// The upper end that --rate accepts while parsing, when the player may not be known yet. Main
// applies the show's lower limit afterwards.
constexpr uint32_t kProTrackerMaxRate = 192000;

// The player options shared by trace and render.
struct PlayerChoice {
  bool protracker = false;
  protracker::Interpolation interpolation = protracker::Interpolation::kNone;
};

void AddPlayerOptions(CLI::App* app, PlayerChoice& choice) {
  const std::map<std::string, bool> players{{"show", false}, {"protracker", true}};
  // The transformer replaces the word with the mapped bool before it is stored, and takes any mix
  // of upper and lower case. default_str changes only the help text; the real default is the
  // member initialiser in PlayerChoice, so change both together.
  app->add_option("--player", choice.protracker,
                  "show (the show's own player, the default) or protracker (the ProTracker core: "
                  "ProTracker 2/3's rules, 16-bit stereo)")
      ->transform(CLI::CheckedTransformer(players, CLI::ignore_case))
      ->default_str("show");
  const std::map<std::string, protracker::Interpolation> kinds{
      {"none", protracker::Interpolation::kNone},
      {"linear", protracker::Interpolation::kLinear},
      {"cubic", protracker::Interpolation::kCubic}};
  app->add_option("--interpolate", choice.interpolation,
                  "the ProTracker core's resampling: none, linear or cubic")
      ->transform(CLI::CheckedTransformer(kinds, CLI::ignore_case))
      ->default_str("none");
}

// The format options shared by trace and render.
void AddFormatOptions(CLI::App* app, Format& format) {
  app->add_option("--rate", format.rate,
                  "output rate in Hz (the show's player: up to 46049; the ProTracker core: up to "
                  "192000)")
      ->check(CLI::Range(modtool::kMinRate, kProTrackerMaxRate))
      ->capture_default_str();
  app->add_option("--bits", format.bits, "bits per sample")
      ->check(CLI::IsMember({8, 16}))
      ->capture_default_str();
  const std::map<std::string, Mix> mixes{
      {"mono", Mix::kMono}, {"stereo", Mix::kStereo}, {"cross", Mix::kCross}};
  // "cross" is what the help prints as the default; the value used without the option is the one
  // Format starts with, and the two must agree.
  app->add_option("--mix", format.mix, "mono, stereo, or cross (cross-fed stereo)")
      ->transform(CLI::CheckedTransformer(mixes, CLI::ignore_case))
      ->default_str("cross");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "hazeloop-mod: the show's module player. Loads, traces and renders a tracker module (MOD),\n"
      "the embedded soundtrack when no FILE is given."};
  // Exactly one subcommand runs, which is what lets info, trace and render share the variables
  // below.
  app.require_subcommand(1);
  std::string file, out;
  Format format;
  // -1 means that --ticks was not given; its check refuses negative numbers, so the two cannot be
  // confused. `seconds` uses 0 in the same way, behind a check for positive numbers.
  long long ticks = -1;
  bool to_end = false, quiet = false;
  double seconds = 0;

  CLI::App* info =
      app.add_subcommand("info", "the tag, channels, samples, orders, length and effects");
  info->add_option("FILE", file, "module file");

  CLI::App* trace = app.add_subcommand(
      "trace",
      "one JSON line per tick: the position after the tick and each channel's period, volume, "
      "sample,\n"
      "effect code (0 none; 1-12, 14, 16 for effects 0-B, D, F; 17-32 for E0-EF), parameter,\n"
      "byte position and active flag. Without --ticks it runs to the song's end.");
  trace->add_option("FILE", file, "module file");
  trace->add_option("--ticks", ticks, "at most this many ticks")->check(CLI::NonNegativeNumber);
  trace->add_flag("--to-end", to_end,
                  "stop at the song's end (the first return to a row already played)");
  trace->add_option("-o,--output", out, "write the trace to this file instead of standard output");
  AddFormatOptions(trace, format);
  PlayerChoice choice;
  AddPlayerOptions(trace, choice);

  CLI::App* render = app.add_subcommand("render",
                                        "the sound, through the show's mixer and output "
                                        "conversion, as a WAV file; to the song's end\n"
                                        "(the first return to a row already played), or for "
                                        "--seconds (the song repeats as in the show)");
  render->add_option("FILE", file, "module file");
  render->add_option("-o,--output", out, "the WAV file to write")->required();
  render->add_option("--seconds", seconds, "render this long instead")->check(CLI::PositiveNumber);
  render->add_flag("-q,--quiet", quiet, "no progress bar and no summary");
  std::string device;
  render
      ->add_option("--device", device,
                   "play through an emulated device instead, with the show's own sound start "
                   "(a set-up of the show's --sound); the WAV is the host's 48 kHz stereo from "
                   "power-on")
      ->check(
          [](const std::string& name) {
            // A CLI11 check returns an empty string to accept and the message to refuse. The name
            // is tried with the other sound settings at their defaults, so a bad device is
            // reported as a usage error before any file is opened.
            machine::SoundSetup setup;
            setup.name = name;
            const auto problem = machine::CheckSoundSetup(setup);
            return problem ? problem->why : std::string();
          },
          "NAME");
  AddFormatOptions(render, format);
  AddPlayerOptions(render, choice);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit() prints the help or the error and gives CLI11's own code. Asking for --help comes out
    // as 0; every other code is folded into the usage exit code.
    const int code = app.exit(e);
    return code == 0 ? 0 : host::kExitUsage;
  }
  // The song repeats for ever, so a trace without a tick limit needs the song's end as its stop.
  if (trace->parsed() && ticks < 0) to_end = true;
  // What each player can do: the show's mixer holds a tick in 920 frames;
  // the ProTracker core writes 16-bit stereo and has no device path yet.
  auto usage = [](const char* message) {
    std::fprintf(stderr, "hazeloop-mod: %s\n", message);
    return host::kExitUsage;
  };
  if (!choice.protracker && format.rate > modtool::kMaxRate)
    return usage("--rate: the show's player mixes at most 46049 Hz");
  if (choice.protracker && render->parsed() && !device.empty())
    return usage("--device plays the show's player only");
  // count() asks whether the options were typed, not what they hold, so even --bits 16 is refused
  // here.
  if (choice.protracker && render->parsed() && render->count("--bits") + render->count("--mix") > 0)
    return usage("--player protracker renders 16-bit stereo: --bits and --mix do not apply");

  // Installed once the command line is accepted and before any output is opened, so every run can
  // be interrupted in an orderly way.
  host::InstallStopSignals();
  try {
    if (info->parsed()) return Info(file);
    if (trace->parsed() && choice.protracker)
      return TraceProTracker(file, format, ticks, choice.interpolation, out);
    if (trace->parsed()) return Trace(file, format, ticks, to_end, out);
    // Neither info nor trace, so this is render: require_subcommand leaves no other case.
    if (choice.protracker)
      return RenderProTracker(file, format, seconds, choice.interpolation, out, quiet);
    return Render(file, format, seconds, out, quiet, device);
  } catch (const HostError& e) {
    std::fprintf(stderr, "hazeloop-mod: %s\n", e.what());
    return e.exit_code;
  } catch (const host::HostStop& stop) {
    // Bytes sent down a stream cannot be taken back, so the message says where they end instead of
    // claiming that the output was dropped.
    const std::string left = !out.empty() && host::IsStreamPath(out)
                                 ? "what went to " + out + " ends there"
                                 : "nothing written";
    std::fprintf(stderr, "hazeloop-mod: interrupted by %s; %s\n", host::StopSignalName(stop.signal),
                 left.c_str());
    return host::kExitInterrupted;
  }
}
