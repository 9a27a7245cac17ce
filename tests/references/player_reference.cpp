// The player's reference runs: the formats, the fixture modules and the
// lines of a render or a trace.
#include "references/player_reference.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "player/module_builder.h"
#include "player/song.h"
#include "start/show_digest.h"

namespace playerref {

using modtool::Mix;

// The six formats the show's playback chooses, then the three converters
// that it never chooses, at a Sound Blaster rate.
const RefFormat kFormats[] = {
    {"16cross-45454", {45454, 16, Mix::kCross}, "sb16"},
    {"8cross-22222", {22222, 8, Mix::kCross}, "sbpro"},
    {"8mono-45454", {45454, 8, Mix::kMono}, "sb2"},
    {"8mono-22222", {22222, 8, Mix::kMono}, "sb200 sb1"},
    {"8mono-18078", {18078, 8, Mix::kMono}, "speaker"},
    {"8mono-24350", {24350, 8, Mix::kMono}, "lpt"},
    {"16stereo-45454", {45454, 16, Mix::kStereo}, "a converter the show never chooses"},
    {"16mono-45454", {45454, 16, Mix::kMono}, "a converter the show never chooses"},
    {"8stereo-22222", {22222, 8, Mix::kStereo}, "a converter the show never chooses"},
};
const int kFormatCount = int(sizeof kFormats / sizeof kFormats[0]);

namespace {

using testmod::ModuleBuilder;
using testmod::SampleSpec;

// Periods of the notes C-2 to C-3, and the player's limits.
constexpr uint16_t kC2 = 428, kD2 = 381, kE2 = 339, kF2 = 320, kG2 = 285, kA2 = 254, kB2 = 226,
                   kC3 = 214, kLowest = 856, kHighest = 113;
constexpr uint16_t kScale[] = {kC2, kD2, kE2, kF2, kG2, kA2, kB2, kC3};

// Effect numbers as a tracker writes them.
enum : uint8_t {
  kArpeggio = 0x0,
  kSlideUp = 0x1,
  kSlideDown = 0x2,
  kTonePortamento = 0x3,
  kVibrato = 0x4,
  kPortamentoVolume = 0x5,
  kVibratoVolume = 0x6,
  kTremolo = 0x7,
  kUnused8 = 0x8,
  kSampleOffset = 0x9,
  kVolumeSlide = 0xA,
  kPositionJump = 0xB,
  kSetVolume = 0xC,
  kPatternBreak = 0xD,
  kExtended = 0xE,
  kSetSpeed = 0xF,
};

// A looped triangle wave of `words` words (integer arithmetic only, so that
// the fixture is the same byte for byte everywhere).
SampleSpec Triangle(uint16_t words, int amplitude, uint8_t volume) {
  SampleSpec s;
  s.length_words = words;
  s.volume = volume;
  s.loop_start_words = 0;
  s.loop_length_words = words;
  const int n = 2 * words, quarter = n / 4;
  for (int i = 0; i < n; ++i) {
    const int phase = i % n;
    int v = phase < quarter ? phase : phase < 3 * quarter ? 2 * quarter - phase : phase - n;
    s.data.push_back(int8_t(v * amplitude / quarter));
  }
  return s;
}

// A noise burst that dies away, without a loop.
SampleSpec Burst(uint16_t words, uint8_t volume) {
  SampleSpec s;
  s.length_words = words;
  s.volume = volume;
  uint32_t seed = 1;
  const int n = 2 * words;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int v = int((seed >> 16) % 255) - 127;
    s.data.push_back(int8_t(v * (n - i) / n));
  }
  return s;
}

// A sample of the builder's own ramp data with a loop over part of it.
SampleSpec Looped(uint16_t words, uint8_t volume, uint16_t loop_start, uint16_t loop_length) {
  SampleSpec s;
  s.length_words = words;
  s.volume = volume;
  s.loop_start_words = loop_start;
  s.loop_length_words = loop_length;
  return s;
}

// Every effect the player plays and every one it reads and ignores, on a
// looped wave, a burst, a partly looped ramp and a sample whose loop runs
// past its end; a pattern break into the next order, a jump and a break on
// one row (the break wins), and a break to row 70, which lands beyond the
// last order and so on order 0; the song ends on its return to order 1.
std::vector<uint8_t> EffectsModule() {
  ModuleBuilder m(4, "M.K.");
  m.Sample(1, Triangle(16, 100, 64))
      .Sample(2, Burst(1500, 48))
      .Sample(3, Looped(200, 40, 100, 100))
      .Sample(4, Looped(150, 64, 100, 100));
  m.Orders({0, 1, 2});

  // Channel 1: the slides and the tone portamento on the wave.
  m.Note(0, 0, 0, kC2, 1)
      .Effect(0, 2, 0, kSlideUp, 0x08)
      .Effect(0, 3, 0, kSlideUp, 0x00)
      .Effect(0, 4, 0, kSlideDown, 0x10)
      .Effect(0, 5, 0, kSlideDown, 0x00)
      .Effect(0, 6, 0, kExtended, 0x13)  // fine slide up
      .Effect(0, 7, 0, kExtended, 0x25)  // fine slide down
      .Note(0, 8, 0, kC2, 1)
      .Note(0, 9, 0, kF2, 0, kTonePortamento, 0x08)
      .Effect(0, 10, 0, kTonePortamento, 0x00)
      .Note(0, 12, 0, 500, 0, kTonePortamento, 0x00)  // upwards with the speed left negative
      .Effect(0, 14, 0, kSlideUp, 0xF0)               // to the upper limit
      .Effect(0, 16, 0, kSlideDown, 0xF0)             // to the lower limit
      .Note(0, 18, 0, kA2, 1, kArpeggio, 0x37)
      .Effect(0, 19, 0, kUnused8, 0x40);
  const uint8_t ignored[] = {0x0, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xC, 0xD, 0xE, 0xF};
  for (int i = 0; i < 12; ++i) m.Effect(0, 20 + i, 0, kExtended, uint8_t(ignored[i] << 4 | 0x1));
  m.Note(0, 32, 0, kB2, 1).Effect(0, 34, 0, kTonePortamento, 0x04);

  // Channel 2: vibrato and tremolo on the partly looped ramp.
  m.Note(0, 0, 1, kE2, 3, kVibrato, 0x48)
      .Effect(0, 1, 1, kVibrato, 0x00)
      .Effect(0, 2, 1, kVibrato, 0xA0)
      .Effect(0, 3, 1, kVibrato, 0x0F)
      .Effect(0, 4, 1, kVibratoVolume, 0x02)
      .Effect(0, 6, 1, kVibratoVolume, 0x30)
      .Effect(0, 8, 1, kTremolo, 0x46)
      .Effect(0, 9, 1, kTremolo, 0x00)
      .Effect(0, 10, 1, kTremolo, 0x8F)
      .Note(0, 12, 1, kG2, 4)  // the loop moved back to the sample's end
      .Effect(0, 14, 1, kTremolo, 0x00)
      .Note(0, 16, 1, 0, 3)  // a sample without a note: switched under the position
      .Note(0, 20, 1, kE2, 3, kSetVolume, 0x30);

  // Channel 3: volumes and sample offsets.
  m.Note(0, 0, 2, kC2, 2, kSetVolume, 0x20)
      .Effect(0, 2, 2, kVolumeSlide, 0x04)
      .Effect(0, 3, 2, kVolumeSlide, 0x40)
      .Effect(0, 4, 2, kVolumeSlide, 0x45)
      .Effect(0, 5, 2, kVolumeSlide, 0x0F)
      .Effect(0, 6, 2, kSetVolume, 0x50)  // above 64
      .Effect(0, 7, 2, kExtended, 0xA3)   // fine volume up
      .Effect(0, 8, 2, kExtended, 0xB5)   // fine volume down
      .Effect(0, 9, 2, kExtended, 0xA0)   // with the slide remembered
      .Note(0, 10, 2, kF2, 2, kSampleOffset, 0x04)
      .Effect(0, 12, 2, kSampleOffset, 0x08)        // the running sample jumps
      .Note(0, 14, 2, kF2, 2, kSampleOffset, 0x10)  // past the end: silent
      .Note(0, 16, 2, kD2, 1, kSampleOffset, 0x01)  // past a loop's end: the loop
      .Note(0, 18, 2, kC2, 1)
      .Note(0, 20, 2, kF2, 0, kPortamentoVolume, 0x20)
      .Effect(0, 22, 2, kPortamentoVolume, 0x02)
      .Effect(0, 24, 2, kPortamentoVolume, 0x00);

  // Channel 4: the speed, and the way on.
  m.Effect(0, 0, 3, kSetSpeed, 0x04)
      .Effect(0, 16, 3, kSetSpeed, 0x00)  // speed 1
      .Effect(0, 17, 3, kSetSpeed, 0x20)  // a tempo: changes nothing
      .Effect(0, 18, 3, kSetSpeed, 0x1F)
      .Effect(0, 19, 3, kSetSpeed, 0x03)
      .Effect(0, 40, 3, kPatternBreak, 0x05);  // order 1, row 5

  m.Note(1, 0, 0, 170, 1)
      .Note(1, 5, 0, kC3, 1)
      .Note(1, 5, 1, kA2, 3)
      .Note(1, 6, 3, kLowest, 1)
      .Note(1, 7, 3, kHighest, 1)
      .Note(1, 8, 2, kC2, 2)
      .Effect(1, 30, 1, kPositionJump, 0x02)
      .Effect(1, 30, 3, kPatternBreak, 0x10);  // the break wins: order 2, row 10

  // Long runs of tremolo and vibrato, so that every step of the sine (and
  // the rounding of its swing) is heard.
  m.Effect(1, 8, 1, kTremolo, 0x2F);
  for (int row = 9; row < 30; ++row) m.Effect(1, row, 1, kTremolo, 0x00);
  m.Note(2, 10, 0, kD2, 1, kVibrato, 0x26);
  for (int row = 11; row < 20; ++row) m.Effect(2, row, 0, kVibrato, 0x00);
  m.Note(2, 10, 2, kC3, 2).Effect(2, 20, 3, kPatternBreak, 0x70);  // row 70 of order 0
  return m.Bytes();
}

// A song that runs off its last order and starts again at order 0 (the
// restart byte is not used); a jump forward; an order list entry beyond the
// song's length that still counts for the patterns; the tag FLT4.
std::vector<uint8_t> WrapModule() {
  ModuleBuilder m(4, "FLT4");
  m.Sample(1, Triangle(32, 90, 64)).Sample(2, Burst(800, 64));
  m.Orders({0, 1, 3}, 2);
  m.Effect(0, 0, 3, kSetSpeed, 0x02);
  for (int i = 0; i < 8; ++i) m.Note(0, 2 * i, i % 4, kScale[i], uint8_t(1 + i % 2));
  m.Effect(0, 16, 0, kPositionJump, 0x01);
  for (int i = 0; i < 16; ++i) m.Note(1, 4 * i, i % 4, kScale[7 - i % 8], uint8_t(1 + (i / 4) % 2));
  m.Note(3, 0, 0, kC2, 1);
  return m.Bytes();
}

// The 15-slot layout (no tag): order list at 470, patterns from 600, a
// sample in the last slot; a jump to an order beyond the song's length,
// which goes to order 0.
std::vector<uint8_t> FifteenSlotModule() {
  ModuleBuilder m(4, "", true);
  m.Sample(1, Triangle(24, 80, 64)).Sample(8, Burst(600, 56)).Sample(15, Looped(120, 48, 20, 60));
  m.Orders({0, 1});
  m.Effect(0, 0, 3, kSetSpeed, 0x03);
  for (int i = 0; i < 16; ++i)
    m.Note(0, 4 * i, i % 4, kScale[i % 8], uint8_t(i % 3 == 0 ? 15 : 1 + 7 * (i % 2)));
  for (int i = 0; i < 8; ++i) m.Note(1, 4 * i, (i + 1) % 4, kScale[7 - i], 15, kVolumeSlide, 0x01);
  m.Effect(1, 32, 0, kPositionJump, 0x7F);
  return m.Bytes();
}

// More channels than four: notes on every channel, so that each one's side
// and level is heard; a jump back to order 0 ends the song.
std::vector<uint8_t> ChannelsModule(int channels, const char* tag) {
  ModuleBuilder m(channels, tag);
  m.Sample(1, Triangle(16, 110, 64)).Sample(2, Burst(400, 64)).Sample(3, Looped(100, 64, 0, 100));
  m.Orders({0, 1});
  m.Effect(0, 0, 0, kSetSpeed, 0x03);
  for (int ch = 0; ch < channels; ++ch) {
    m.Note(0, 2 * ch, ch, kScale[ch % 8], uint8_t(1 + ch % 3));
    m.Note(1, 2 * ch, ch, kScale[(ch + 3) % 8], uint8_t(1 + (ch + 1) % 3), kVolumeSlide, 0x02);
  }
  m.Effect(1, 2 * channels + 4, channels - 1, kPositionJump, 0x00);
  return m.Bytes();
}

struct Fixture {
  const char* name;
  const char* about;
  std::vector<uint8_t> (*build)();
};

const Fixture kFixtures[] = {
    {"effects", "every effect, a break into the next order, a jump and a break on one row",
     EffectsModule},
    {"wrap", "the song runs off its last order to order 0; a jump forward; FLT4", WrapModule},
    {"slots15", "the 15-slot layout without a tag; a jump beyond the song's length",
     FifteenSlotModule},
    {"chn6", "the tag 6CHN: six channels; a jump back", [] { return ChannelsModule(6, "6CHN"); }},
    {"chn8", "the tag 8CHN: eight channels", [] { return ChannelsModule(8, "8CHN"); }},
    {"ch12", "the tag 12CH: twelve channels", [] { return ChannelsModule(12, "12CH"); }},
};

const RefFormat* FindFormat(const std::string& label) {
  for (const RefFormat& f : kFormats)
    if (label == f.label) return &f;
  return nullptr;
}

std::string Hex(uint64_t v) {
  char text[20];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

// The render's bytes, one digest per second of sound.
class SecondsSink : public modtool::PcmSink {
 public:
  explicit SecondsSink(size_t bytes_per_second) : per_second_(bytes_per_second) {}
  void Pcm(const uint8_t* bytes, size_t count) override {
    while (count > 0) {
      if (seconds_.empty() || in_last_ == per_second_) {
        seconds_.emplace_back();
        in_last_ = 0;
      }
      const size_t n = std::min(count, per_second_ - in_last_);
      seconds_.back().Add(bytes, n);
      in_last_ += n;
      bytes += n;
      count -= n;
    }
  }
  const std::vector<host::Digest>& seconds() const { return seconds_; }

 private:
  size_t per_second_;
  size_t in_last_ = 0;
  std::vector<host::Digest> seconds_;
};

std::string RenderLines(const std::string& prefix, const modtool::Format& format) {
  SecondsSink sink(size_t(format.rate) * size_t(format.frame_bytes()));
  const modtool::RenderStats stats = modtool::RenderSong(format, {}, sink, {});
  const uint64_t per_tick = format.rate / 50;
  std::string out;
  for (size_t s = 0; s < sink.seconds().size(); ++s) {
    const uint64_t first = s * format.rate;
    const uint64_t last = std::min<uint64_t>((s + 1) * format.rate, stats.frames) - 1;
    out += prefix + std::to_string(s) + " ticks " + std::to_string(first / per_tick + 1) + "-" +
           std::to_string(last / per_tick + 1) + " " + Hex(sink.seconds()[s].Value()) + "\n";
  }
  out += prefix + "end frames " + std::to_string(stats.frames) + " ticks " +
         std::to_string(stats.ticks) + (stats.song_end ? " song-end" : "") + "\n";
  return out;
}

std::string Position() {
  return std::to_string(SongOrder()) + ":" + std::to_string(SongRow());
}

std::string TraceLines(const std::string& prefix) {
  std::string out, first, last;
  host::Digest block;
  long long ticks = 0;
  auto close_block = [&] {
    const long long start = (ticks - 1) / kTraceBlockTicks * kTraceBlockTicks + 1;
    out += prefix + std::to_string((ticks - 1) / kTraceBlockTicks) + " ticks " +
           std::to_string(start) + "-" + std::to_string(ticks) + " song " + first + "-" + last +
           " " + Hex(block.Value()) + "\n";
    block = host::Digest{};
  };
  modtool::TraceSong(-1, true, [&](const std::string& line) {
    ++ticks;
    last = Position();
    if (ticks % kTraceBlockTicks == 1) first = last;
    block.Add(line.data(), line.size());
    if (ticks % kTraceBlockTicks == 0) close_block();
  });
  if (ticks % kTraceBlockTicks != 0) close_block();
  out += prefix + "end ticks " + std::to_string(ticks) + "\n";
  return out;
}

}  // namespace

std::vector<std::string> ModuleNames() {
  std::vector<std::string> names{"embedded"};
  for (const Fixture& f : kFixtures) names.push_back(f.name);
  return names;
}

std::string ModuleAbout(const std::string& name) {
  if (name == "embedded") return "the show's soundtrack";
  for (const Fixture& f : kFixtures)
    if (name == f.name) return f.about;
  return "";
}

modtool::ModuleSource Module(const std::string& name) {
  if (name == "embedded") return modtool::ReadModuleSource("");
  modtool::ModuleSource source;
  for (const Fixture& f : kFixtures) {
    if (name != f.name) continue;
    source.name = std::string("the fixture module ") + f.name;
    source.bytes = f.build();
  }
  return source;
}

std::vector<std::string> RunNames() {
  std::vector<std::string> runs;
  for (const RefFormat& f : kFormats) runs.push_back(f.label);
  runs.push_back("trace");
  return runs;
}

std::string Lines(const std::string& module, const std::string& run) {
  const modtool::ModuleSource source = Module(module);
  const std::string prefix = module + " " + run + " ";
  if (run == "trace") {
    modtool::LoadSong(source, modtool::Format{});
    return TraceLines(prefix);
  }
  const RefFormat* format = FindFormat(run);
  if (!format) return "";
  modtool::LoadSong(source, format->format);
  return RenderLines(prefix, format->format);
}

std::string HowToLook(const std::string& module, const std::string& run) {
  std::string file;
  if (module != "embedded") file = " " + module + ".mod";
  std::string how;
  if (!file.empty())
    how += "hazeloop_player_references --write-module " + module + file + "; then ";
  if (run == "trace") return how + "hazeloop-mod trace" + file + " --to-end";
  const RefFormat* format = FindFormat(run);
  if (!format) return how;
  const modtool::Format& f = format->format;
  const char* mix = f.mix == Mix::kMono ? "mono" : f.mix == Mix::kStereo ? "stereo" : "cross";
  return how + "hazeloop-mod render" + file + " -o " + module + "-" + run + ".wav --bits " +
         std::to_string(f.bits) + " --mix " + mix + " --rate " + std::to_string(f.rate);
}

}  // namespace playerref
