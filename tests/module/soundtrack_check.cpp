// The soundtrack as an audience hears it. Renders the embedded module
// through the show's own mixer (16-bit stereo at 45454 Hz, no cross-feed:
// each channel alone on its side), whole and channel by channel, prints
// what it measures and holds the arrangement to what it promises: sections
// that differ in level, with the party a clear step up, a lead that carries
// a line through every section and stands above the pad, both sides in
// balance, no holes of silence, note ends without hard steps, answers to
// the noise frames only where the rip scenes need them, and an opening
// that stays silent when the song wraps round during the show's fade-out.
// Two checks run the whole show as a host does: the emblem's crash against
// the frame of its flash on the default PC, and a slow PC's long fade
// against the sound it ends on. Depends on the player (src/player), the
// module tool's engine (src/mod_tool/render.*) and the hosts' start of the
// show (src/start/show_start.*).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/sink.h"
#include "mod_tool/render.h"
#include "player/mixer.h"
#include "player/module_image.h"
#include "player/player.h"
#include "player/song.h"
#include "start/show_start.h"

namespace {

constexpr unsigned kHeader = 1084;
constexpr int kChannels = 4;
constexpr int kOrders = 39;
constexpr int kRows = 64;
constexpr double kFullScale = 32768.0;
const char* const kChannelNames[kChannels] = {"drums", "bass", "lead", "pad"};
enum { kDrums, kBass, kLead, kPad };

// The show's part of the song: it fades out from order 38, row 48, where
// the last chord lands and dies away within the row (0.62 s from there on).
constexpr int kShowEndRow = 38 * kRows + 48;
// When the song wraps to order 0 during the fade, these first rows play
// until the program exits, even on a slow PC: they stay silent.
constexpr int kSilentOpeningRows = 30;
// A hole of silence is every sample of both sides at or below -60 dBFS.
constexpr int kSilenceThreshold = 32;

// The scenes' parts of the song, in order: [first, last] rows of the song
// (order x 64 + row), the last one inclusive.
struct Section {
  const char* name;
  int first, last;
};
constexpr int Row(int order, int row) {
  return order * kRows + row;
}
const Section kSections[] = {
    {"dawn", Row(0, kSilentOpeningRows), Row(0, 63)},
    {"title", Row(1, 0), Row(1, 63)},
    {"rip", Row(2, 0), Row(5, 63)},
    {"theme", Row(6, 0), Row(9, 63)},
    {"breakdown", Row(10, 0), Row(11, 63)},
    {"rip again", Row(12, 0), Row(12, 63)},
    {"breakdown 2", Row(13, 0), Row(14, 63)},
    {"build", Row(15, 0), Row(16, 63)},
    {"stars, emblem", Row(17, 0), Row(18, 63)},
    {"discharge", Row(19, 0), Row(22, 63)},
    {"rebirth", Row(23, 0), Row(26, 63)},
    {"alien", Row(27, 0), Row(30, 63)},
    {"credits", Row(31, 0), Row(34, 63)},
    {"party", Row(35, 0), kShowEndRow - 1},
};
const Section& SectionNamed(const std::string& name) {
  for (const Section& s : kSections)
    if (name == s.name) return s;
  std::abort();
}

// The positions whose rows 50 to 63 the rip scene covers with noise frames
// (the title card gives way to the rip scene on row 30 of order 1).
bool RipPosition(int order) {
  return (order >= 1 && order <= 9) || order == 12;
}

// One tick of a rendering: the row that sounds, and each channel's state
// after the tick.
struct Tick {
  int song_row;  // order x 64 + row
  struct {
    bool sounding;    // active with a volume above 0
    bool note_start;  // a note (re)started on this tick
    int volume;
  } channel[kChannels];
};

struct Rendering {
  std::vector<int16_t> pcm;  // left, right
  std::vector<Tick> ticks;
  int frames_per_tick = 0;
  int Sample(size_t frame, int side) const { return pcm[frame * 2 + size_t(side)]; }
};

const unsigned char* CellOf(const std::vector<uint8_t>& m, int order, int row, int ch) {
  return m.data() + kHeader + size_t(m[952 + size_t(order)]) * 1024 + size_t(row) * 16 +
         size_t(ch) * 4;
}

bool StartsNote(const unsigned char* cell) {
  const unsigned period = (cell[0] & 0x0Fu) * 256u + cell[1];
  const unsigned effect = cell[2] & 0x0Fu;
  return period != 0 && effect != 0x3 && effect != 0x5;  // tone portamento glides
}

// The module with every channel but `keep` emptied of notes and samples;
// the effects stay, so the speed and the pattern breaks are the same.
std::vector<uint8_t> Solo(std::vector<uint8_t> m, int keep) {
  int patterns = 0;
  for (int i = 0; i < 128; ++i) patterns = std::max(patterns, m[952 + size_t(i)] + 1);
  for (int p = 0; p < patterns; ++p) {
    for (int r = 0; r < kRows; ++r) {
      for (int ch = 0; ch < kChannels; ++ch) {
        if (ch == keep) continue;
        uint8_t* c = m.data() + kHeader + size_t(p) * 1024 + size_t(r) * 16 + size_t(ch) * 4;
        c[0] &= 0xE0;
        c[1] = 0;
        c[2] &= 0x0F;
      }
    }
  }
  return m;
}

// Plays the module from its start, as the show's Sound Blaster path does,
// recording each tick's sound and state, once through the song and on
// through the silent opening rows that follow its wrap.
Rendering Render(const std::vector<uint8_t>& bytes) {
  modtool::Format format;
  format.mix = modtool::Mix::kStereo;
  modtool::LoadSong(modtool::ModuleSource{"the soundtrack", bytes}, format);
  Rendering out;
  modtool::Playback playback;
  int row_before = 0;
  bool row_tick = Song.TickCountdown == 1;
  int sounding_row = 0;
  playback.Half();  // the silence before tick 1; runs tick 1
  for (bool wrapped = false;;) {
    // The tick that just ran read the row named before it, if a row tick.
    if (row_tick) sounding_row = row_before;
    if (!out.ticks.empty() && sounding_row < out.ticks.back().song_row) wrapped = true;
    if (wrapped && sounding_row >= kSilentOpeningRows) break;
    Tick tick{};
    tick.song_row = sounding_row;
    for (int ch = 0; ch < kChannels; ++ch) {
      const ChannelState& c = Channels[ch];
      tick.channel[ch].sounding = c.active && c.volume > 0;
      tick.channel[ch].volume = c.volume;
      tick.channel[ch].note_start =
          row_tick && StartsNote(CellOf(bytes, sounding_row / kRows, sounding_row % kRows, ch));
    }
    out.ticks.push_back(tick);
    row_before = SongOrder() * kRows + SongRow();
    row_tick = Song.TickCountdown == 1;
    const auto* half = reinterpret_cast<const int16_t*>(playback.Half());
    out.pcm.insert(out.pcm.end(), half, half + FramesPerTick * 2);
  }
  out.frames_per_tick = FramesPerTick;
  return out;
}

double Db(double rms) {
  return rms > 0 ? 20.0 * std::log10(rms / kFullScale) : -200.0;
}

// The sides a level is measured over.
enum Sides { kBoth, kLeft, kRight };

// Adds the squares of the chosen sides of stereo frames [first, last) to
// sum, and their count to n.
void AddSquares(const int16_t* pcm, size_t first, size_t last, Sides sides, double& sum,
                size_t& n) {
  for (size_t f = first; f < last; ++f) {
    for (int side = 0; side < 2; ++side) {
      if ((sides == kLeft && side == 1) || (sides == kRight && side == 0)) continue;
      const double v = pcm[2 * f + size_t(side)];
      sum += v * v;
      ++n;
    }
  }
}

// RMS of the sides over the ticks that pick(tick index) chooses, up to the
// song's wrap (the rows after it belong to the silent opening).
template <class Pick>
double LevelDb(const Rendering& r, Pick pick, Sides sides = kBoth) {
  double sum = 0;
  size_t n = 0;
  for (size_t t = 0; t < r.ticks.size(); ++t) {
    if (pick(t))
      AddSquares(r.pcm.data(), t * size_t(r.frames_per_tick), (t + 1) * size_t(r.frames_per_tick),
                 sides, sum, n);
  }
  return n ? Db(std::sqrt(sum / double(n))) : -200.0;
}

// The index of the first tick after the song's wrap.
size_t WrapTick(const Rendering& r) {
  for (size_t t = 1; t < r.ticks.size(); ++t)
    if (r.ticks[t].song_row < r.ticks[t - 1].song_row) return t;
  return r.ticks.size();
}

// ... over the ticks, before the wrap, whose rows lie in [first, last].
double LevelDb(const Rendering& r, int first, int last, Sides sides = kBoth) {
  const size_t wrap = WrapTick(r);
  return LevelDb(
      r,
      [&](size_t t) {
        return t < wrap && r.ticks[t].song_row >= first && r.ticks[t].song_row <= last;
      },
      sides);
}

double LevelDb(const Rendering& r, const Section& s, Sides sides = kBoth) {
  return LevelDb(r, s.first, s.last, sides);
}

std::string Where(int song_row) {
  char text[32];
  std::snprintf(text, sizeof text, "order %d, row %d", song_row / kRows, song_row % kRows);
  return text;
}

struct Soundtrack {
  std::vector<uint8_t> bytes;
  Rendering whole;
  Rendering solo[kChannels];
};

// The song once through and the rows of order 0 that follow it.
const Soundtrack& Measured() {
  static const Soundtrack* soundtrack = [] {
    auto* s = new Soundtrack;
    s->bytes.assign(ModuleImage, ModuleImage + ModuleImageReadSize);
    s->whole = Render(s->bytes);
    for (int ch = 0; ch < kChannels; ++ch) s->solo[ch] = Render(Solo(s->bytes, ch));
    return s;
  }();
  return *soundtrack;
}

TEST(Soundtrack, SectionsDifferInLevel) {
  const Soundtrack& s = Measured();
  std::printf("%-14s %7s", "section", "level");
  for (const char* name : kChannelNames) std::printf(" %7s", name);
  std::printf(" %7s   (dBFS, RMS of both sides; left - right in dB)\n", "L - R");
  for (const Section& section : kSections) {
    std::printf("%-14s %7.1f", section.name, LevelDb(s.whole, section));
    for (const Rendering& solo : s.solo) std::printf(" %7.1f", LevelDb(solo, section));
    std::printf(" %7.1f\n", LevelDb(s.whole, section, kLeft) - LevelDb(s.whole, section, kRight));
  }
  std::printf("positions:");
  for (int order = 0; order < kOrders; ++order) {
    std::printf("%s %2d %5.1f", order % 8 == 0 ? "\n " : "", order,
                LevelDb(s.whole, Row(order, 0), Row(order, 63)));
  }
  std::printf("\n");

  const double breakdown = LevelDb(s.whole, SectionNamed("breakdown"));
  const double breakdown2 = LevelDb(s.whole, SectionNamed("breakdown 2"));
  const double theme = LevelDb(s.whole, SectionNamed("theme"));
  const double rip_again = LevelDb(s.whole, SectionNamed("rip again"));
  // The breakdowns lie well below the grooves around them.
  EXPECT_LE(breakdown, std::min(theme, rip_again) - 6.0);
  EXPECT_LE(breakdown2, rip_again - 6.0);
  // ... the bass is gone from the first, and back, softly, in the second.
  const double theme_bass = LevelDb(s.solo[kBass], SectionNamed("theme"));
  EXPECT_GE(theme_bass - LevelDb(s.solo[kBass], SectionNamed("breakdown")), 24.0);
  const double bass2 = LevelDb(s.solo[kBass], SectionNamed("breakdown 2"));
  EXPECT_GE(theme_bass - bass2, 3.0);
  EXPECT_LE(theme_bass - bass2, 12.0);
  // The build rises out of the breakdown, position by position.
  const double build_a = LevelDb(s.whole, Row(15, 0), Row(15, 63));
  const double build_b = LevelDb(s.whole, Row(16, 0), Row(16, 63));
  EXPECT_GE(build_a, breakdown2 + 2.0);
  EXPECT_GE(build_b, build_a + 2.0);
  // The party is the loudest, a clear step up from the two sections before
  // it.
  const double party = LevelDb(s.whole, SectionNamed("party"));
  for (const Section& section : kSections) {
    if (std::string(section.name) == "party") continue;
    EXPECT_GE(party, LevelDb(s.whole, section) + 1.0) << section.name;
  }
  for (const char* name : {"alien", "credits"}) {
    std::printf("party above the %s: %.1f dB\n", name,
                party - LevelDb(s.whole, SectionNamed(name)));
    EXPECT_GE(party, LevelDb(s.whole, SectionNamed(name)) + 4.0) << name;
  }
  // The middle of the show has a shape: its sections span 4 dB or more
  // (once 3.1, all of them near the theme's level).
  double low = 0, high = -200;
  for (const char* name : {"stars, emblem", "discharge", "rebirth", "alien", "credits"}) {
    low = std::min(low, LevelDb(s.whole, SectionNamed(name)));
    high = std::max(high, LevelDb(s.whole, SectionNamed(name)));
  }
  std::printf("stars to credits span %.1f dB\n", high - low);
  EXPECT_GE(high - low, 4.0);
}

TEST(Soundtrack, BothSidesInBalance) {
  // Channels 1 and 4 (drums, pads) sound left, 2 and 3 (bass, lead) right:
  // no section leans far to one side.
  const Soundtrack& s = Measured();
  for (const Section& section : kSections) {
    const double lean = LevelDb(s.whole, section, kLeft) - LevelDb(s.whole, section, kRight);
    EXPECT_LE(std::abs(lean), 3.0) << section.name << " leans " << lean << " dB";
  }
}

TEST(Soundtrack, TheLeadCarriesALineThroughTheShow) {
  // From the rip scene on, the lead is never a faint part of its section:
  // at most 9 dB under the whole (the rip scene's arpeggio alone once lay
  // 16 dB under, the discharge's zaps 12).
  const Soundtrack& s = Measured();
  for (const Section& section : kSections) {
    const std::string name = section.name;
    if (name == "dawn" || name == "title") continue;
    const double lead = LevelDb(s.solo[kLead], section), whole = LevelDb(s.whole, section);
    std::printf("%-14s lead %6.1f dBFS, %5.1f dB under the whole\n", section.name, lead,
                whole - lead);
    EXPECT_GE(lead, whole - 9.0) << name;
  }
}

TEST(Soundtrack, TheLeadStandsAboveThePad) {
  const Soundtrack& s = Measured();
  for (const char* name : {"theme", "rip again", "credits", "party"}) {
    const Section& section = SectionNamed(name);
    const double lead = LevelDb(s.solo[kLead], section), pad = LevelDb(s.solo[kPad], section);
    std::printf("%-10s lead %6.1f  pad %6.1f  lead - pad %5.1f dB\n", name, lead, pad, lead - pad);
    EXPECT_GE(lead - pad, 3.0) << name;
  }
}

TEST(Soundtrack, NoHoleOfSilenceInsideTheShow) {
  const Soundtrack& s = Measured();
  const Rendering& r = s.whole;
  // From the first sound of the dawn to the last chord.
  size_t longest = 0, longest_at = 0, run = 0;
  bool begun = false;
  for (size_t t = 0; t < r.ticks.size(); ++t) {
    const int row = r.ticks[t].song_row;
    const bool inside = row >= kSections[0].first && row < kShowEndRow;
    for (size_t f = t * size_t(r.frames_per_tick); f < (t + 1) * size_t(r.frames_per_tick); ++f) {
      const bool quiet = std::abs(r.Sample(f, 0)) <= kSilenceThreshold &&
                         std::abs(r.Sample(f, 1)) <= kSilenceThreshold;
      begun = begun || (inside && !quiet);
      run = begun && inside && quiet ? run + 1 : 0;
      if (run > longest) {
        longest = run;
        longest_at = t;
      }
    }
  }
  const double ms = 1000.0 * double(longest) / 45454.0;
  std::printf("longest silence (below -60 dBFS): %.1f ms, ending in %s\n", ms,
              Where(r.ticks[longest_at].song_row).c_str());
  EXPECT_LE(ms, 10.0);
}

TEST(Soundtrack, NoteEndsHaveNoHardSteps) {
  // The player does no ramping: where a sounding note is cut or turned
  // down, its channel's output steps by the part of the last sample that
  // the lower volume takes away; where the next note replaces it, from the
  // last sample of the old note to the first of the new one.
  const Soundtrack& s = Measured();
  double largest = 0;
  int largest_channel = 0, largest_row = 0, over = 0, ends = 0;
  for (int ch = 0; ch < kChannels; ++ch) {
    const Rendering& r = s.solo[ch];
    const int side = (ch == 0 || ch == 3) ? 0 : 1;
    for (size_t t = 1; t < r.ticks.size(); ++t) {
      const auto& before = r.ticks[t - 1].channel[ch];
      const auto& now = r.ticks[t].channel[ch];
      if (!before.sounding) continue;
      if (!now.note_start && now.volume >= before.volume) continue;
      const size_t b = t * size_t(r.frames_per_tick);
      const double last = r.Sample(b - 1, side), first = r.Sample(b, side);
      const double step = now.note_start ? std::abs(first - last) / kFullScale
                                         : std::abs(last) * (before.volume - now.volume) /
                                               before.volume / kFullScale;
      ++ends;
      if (step > 0.25) ++over;
      if (step > largest) {
        largest = step;
        largest_channel = ch;
        largest_row = r.ticks[t].song_row;
      }
    }
  }
  std::printf("note ends: %d; largest step %.3f of full scale (%s, %s); %d above 0.25\n", ends,
              largest, kChannelNames[largest_channel], Where(largest_row).c_str(), over);
  EXPECT_LE(largest, 0.25);
}

TEST(Soundtrack, TheWrapAtTheEndStaysSilent) {
  // The first rows of order 0, at the start and again after the wrap.
  const Soundtrack& s = Measured();
  const Rendering& r = s.whole;
  int loudest = 0;
  for (size_t t = 0; t < r.ticks.size(); ++t) {
    if (r.ticks[t].song_row >= kSilentOpeningRows) continue;
    for (size_t f = t * size_t(r.frames_per_tick); f < (t + 1) * size_t(r.frames_per_tick); ++f)
      loudest = std::max({loudest, std::abs(r.Sample(f, 0)), std::abs(r.Sample(f, 1))});
  }
  const size_t wrap = WrapTick(r);
  ASSERT_LT(wrap, r.ticks.size());
  std::printf("order 0, rows 0-%d: loudest sample %d; after the wrap %.1f dBFS\n",
              kSilentOpeningRows - 1, loudest, LevelDb(r, [&](size_t t) { return t >= wrap; }));
  EXPECT_EQ(loudest, 0);
}

TEST(Soundtrack, DownbeatKicksRing) {
  // All drums share one channel and each hit cuts the one before: a kick on
  // a bar's downbeat (row 0 or 32) is left to ring, no hit on the next
  // three rows.
  const Soundtrack& s = Measured();
  constexpr int kKick = 1;  // sample slot
  int kicks = 0;
  for (int order = 0; order < kOrders; ++order) {
    for (int bar : {0, 32}) {
      const unsigned char* cell = CellOf(s.bytes, order, bar, kDrums);
      if (!StartsNote(cell) || ((cell[0] & 0x10) | (cell[2] >> 4)) != kKick) continue;
      ++kicks;
      for (int row = bar + 1; row <= bar + 3; ++row) {
        EXPECT_FALSE(StartsNote(CellOf(s.bytes, order, row, kDrums)))
            << "the kick of " << Where(Row(order, bar)) << " cut on row " << row;
      }
    }
  }
  std::printf("downbeat kicks: %d\n", kicks);
  EXPECT_GE(kicks, 40);
}

TEST(Soundtrack, FillsWhereTheScenesAndPhrasesNeedThem) {
  // A position ends in a fill when its drums play more hits on rows 50 to
  // 63 than on rows 0 to 13, or its static answers the noise frames (E90).
  const Soundtrack& s = Measured();
  int fills_elsewhere = 0, elsewhere = 0;
  std::string list;
  for (int order = 1; order < kOrders - 1; ++order) {
    int head = 0, tail = 0;
    bool answer = false;
    for (int row = 0; row < 14; ++row) head += StartsNote(CellOf(s.bytes, order, row, kDrums));
    for (int row = 50; row < kRows; ++row) {
      tail += StartsNote(CellOf(s.bytes, order, row, kDrums));
      const unsigned char* pad = CellOf(s.bytes, order, row, kPad);
      answer = answer || ((pad[2] & 0x0F) == 0xE && pad[3] == 0x90);
    }
    const bool fill = answer || tail > head;
    if (fill) list.append(" ").append(std::to_string(order));
    if (RipPosition(order)) {
      EXPECT_TRUE(answer) << "order " << order << " answers the noise frames";
    } else {
      EXPECT_FALSE(answer) << "order " << order << " shows no noise frames";
      ++elsewhere;
      fills_elsewhere += fill;
    }
  }
  std::printf("positions ending in a fill or an answer:%s\n", list.c_str());
  EXPECT_LE(2 * fills_elsewhere, elsewhere) << "fills where phrases end, not on every pattern";
}

// The whole show on a machine set-up, as a host runs it: each frame's time
// and song position, whether it shows the emblem's flash (the screen
// cleared to the stars' brightest colours), and the sound.
struct ShowRun : machine::Sink {
  struct Frame {
    uint64_t index;  // retraces since power-on
    machine::VTime time;
    host::SongPosition position;
    bool flash;
  };
  std::vector<Frame> frames;
  std::vector<int16_t> pcm;  // left, right at machine::kSinkAudioRate

  void OnFrame(const machine::Frame& f) override {
    bool flash = false;
    const host::SongPosition p = host::DemoShow().position();
    if (f.mode == 0x13 && p.order >= 17 && p.order <= 18) {
      const auto bright =
          std::count_if(f.pixels, f.pixels + 64000, [](uint8_t x) { return x >= 56 && x <= 63; });
      flash = bright > 60000;
    }
    frames.push_back({f.index, f.time, p, flash});
  }
  void OnAudio(const int16_t* samples, size_t n) override {
    pcm.insert(pcm.end(), samples, samples + n * 2);
  }
  double Seconds(machine::VTime t) const { return double(t) / double(machine::kPsPerSecond); }
  // RMS in dBFS of [t0, t1) seconds, both sides or one.
  double LevelDb(double t0, double t1, Sides sides = kBoth) const {
    const size_t a = size_t(std::max(0.0, t0) * machine::kSinkAudioRate);
    const size_t b = std::min(pcm.size() / 2, size_t(t1 * machine::kSinkAudioRate));
    double sum = 0;
    size_t n = 0;
    if (a < b) AddSquares(pcm.data(), a, b, sides, sum, n);
    return n ? Db(std::sqrt(sum / double(n))) : -200.0;
  }
  double Length() const { return double(pcm.size() / 2) / machine::kSinkAudioRate; }
};

ShowRun RunShow(const char* cpu) {
  host::Setup setup;
  setup.machine.cpu = machine::FindCpuModel(cpu);
  EXPECT_NE(setup.machine.cpu, nullptr) << cpu;
  ShowRun run;
  EXPECT_EQ(host::StartShow(host::DemoShow(), setup, run), 0) << cpu;
  return run;
}

// The show on the default PC, run once for the tests that look at it.
const ShowRun& DefaultRun() {
  static const ShowRun* run = new ShowRun(RunShow("pentium-100"));
  return *run;
}

TEST(Soundtrack, TheLastChordHasDiedWhenTheShowEnds) {
  // On the default PC the fade takes 64 retraces (0.91 s); the program
  // then stops the sound. By then the last chord has died away, so the
  // sound does not end with a cut.
  const ShowRun& run = DefaultRun();
  const double end = run.Length();
  std::printf("the last 200 ms on the default PC: %.1f dBFS\n", run.LevelDb(end - 0.2, end));
  EXPECT_LE(run.LevelDb(end - 0.2, end), -50.0);
}

TEST(Soundtrack, TheEmblemCrashSoundsWithItsFlash) {
  // On the default PC the emblem scene flashes on its 192nd frame. The
  // crash (the static at full volume on the right, with the chord on the
  // left) is the loudest 20 ms on the right within 200 ms of the flash; it
  // starts at the first millisecond before that within 4 dB of it.
  const ShowRun& run = DefaultRun();
  const auto flash = std::find_if(run.frames.begin(), run.frames.end(),
                                  [](const ShowRun::Frame& f) { return f.flash; });
  ASSERT_NE(flash, run.frames.end()) << "no flash on the default PC";
  const double at = run.Seconds(flash->time);
  double peak_at = 0, peak = -200;
  for (double t = at - 0.2; t < at + 0.2; t += 0.001) {
    const double level = run.LevelDb(t, t + 0.02, kRight);
    if (level > peak) {
      peak = level;
      peak_at = t;
    }
  }
  double onset = peak_at;
  for (double t = peak_at - 0.03; t < peak_at; t += 0.001) {
    if (run.LevelDb(t, t + 0.001, kRight) >= peak - 4.0) {
      onset = t;
      break;
    }
  }
  const double before = run.LevelDb(onset - 0.04, onset, kRight);
  std::printf(
      "flash: retrace %d at %.3f s (%s); the crash at %.3f s, %+.1f ms, %.1f dBFS after %.1f\n",
      int(flash->index), at, Where(flash->position.order * kRows + flash->position.row).c_str(),
      onset, 1000 * (onset - at), peak, before);
  EXPECT_GE(peak - before, 6.0) << "the crash stands out";
  EXPECT_LE(std::abs(onset - at), 0.010);
}

TEST(Soundtrack, ASlowPCsLongFadeEndsInSilence) {
  // On the 386SX-16 the fade's 64 blurred frames take about 10 s, longer
  // than a fast PC's whole tail: the finale's last chord dies away, and from
  // then to the program's exit (the song's slow tail, then its silent
  // opening after the wrap) every 100 ms stays below -50 dBFS.
  const ShowRun run = RunShow("386sx-16");
  const auto fade = std::find_if(run.frames.begin(), run.frames.end(), [](const ShowRun::Frame& f) {
    return f.position.order == 38 && f.position.row >= 48;
  });
  ASSERT_NE(fade, run.frames.end());
  const double start = run.Seconds(fade->time), end = run.Length();
  // The quiet stretch that ends the run, 100 ms at a time from the end.
  double quiet_from = end, loudest = -200;
  for (double t = end - 0.1; t >= start; t -= 0.1) {
    const double level = run.LevelDb(t, t + 0.1);
    if (level >= -50.0) break;
    quiet_from = t;
    loudest = std::max(loudest, level);
  }
  std::printf(
      "386sx-16: the fade from %.2f s to %.2f s (%.1f s); below -50 dBFS from %.2f s to the end "
      "(%.1f s, loudest 100 ms %.1f dBFS)\n",
      start, end, end - start, quiet_from, end - quiet_from, loudest);
  EXPECT_GE(end - start, 9.0) << "the slow PC's long fade";
  EXPECT_LE(quiet_from - start, 1.0) << "the last chord dies away early in the fade";
}

}  // namespace
