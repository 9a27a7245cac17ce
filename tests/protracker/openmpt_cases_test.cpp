// OpenMPT's public MOD test cases played by the ProTracker core at 44100 Hz,
// each checked by the rule the suite gives it: in most, the channel on the
// left plays the case and the channel on the right what ProTracker plays
// (a recording of ProTracker, or the same sound reached another way), so
// the two sides must sound alike from start to end. The files are read
// from the shared peer tests beside the source tree and never copied into
// it; without them the test is skipped, saying why.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "protracker/protracker.h"

namespace {

constexpr int kRate = 44100;
constexpr int kWindow = 2048;  // frames analysed at once (46 ms)
constexpr int kHop = 441;      // 10 ms from one window to the next

std::string CaseDir() {
  const char* root = std::getenv("HAZELOOP_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/../shared/peer-tests/openmpt-mod/";
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// The core's render of a whole case (to its song end), split into sides.
struct Sides {
  std::vector<float> left, right;
  double seconds = 0;
};

Sides Render(const std::vector<uint8_t>& bytes) {
  protracker::Player player;
  std::string error;
  Sides s;
  if (!player.Load(bytes.data(), bytes.size(), error)) {
    ADD_FAILURE() << error;
    return s;
  }
  player.SetRate(kRate);
  std::vector<int16_t> tick(player.MaxTickFrames() * 2);
  while (s.left.size() < size_t(kRate) * 60) {
    const size_t n = player.Step(tick.data());
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i) {
      s.left.push_back(float(tick[2 * i]) / 32768.0f);
      s.right.push_back(float(tick[2 * i + 1]) / 32768.0f);
    }
  }
  s.seconds = double(s.left.size()) / kRate;
  return s;
}

// Another player's render of a case, for the figures only: a 16-bit stereo
// WAV at 44100 Hz (openmpt123 --render --no-float --samplerate 44100 writes
// FILE.mod.wav). Empty when there is none or it is of another kind.
Sides ReadWav(const std::string& path) {
  const std::vector<uint8_t> d = ReadFile(path);
  Sides s;
  auto word = [&](size_t at) { return uint32_t(d[at] | d[at + 1] << 8); };
  auto dword = [&](size_t at) { return word(at) | word(at + 2) << 16; };
  if (d.size() < 12 || std::string(d.begin(), d.begin() + 4) != "RIFF") return s;
  bool pcm = false;
  for (size_t at = 12; at + 8 <= d.size();) {
    const std::string id(d.begin() + long(at), d.begin() + long(at) + 4);
    const size_t size = dword(at + 4), body = at + 8;
    if (id == "fmt " && body + 16 <= d.size())
      pcm = word(body) == 1 && word(body + 2) == 2 && dword(body + 4) == kRate &&
            word(body + 14) == 16;
    if (id == "data" && pcm) {
      for (size_t i = body; i + 4 <= std::min(d.size(), body + size); i += 4) {
        s.left.push_back(float(int16_t(word(i))) / 32768.0f);
        s.right.push_back(float(int16_t(word(i + 2))) / 32768.0f);
      }
      s.seconds = double(s.left.size()) / kRate;
      return s;
    }
    at = body + size + (size & 1);
  }
  return s;
}

// Short-time magnitude spectra (Hann window) through libavutil's FFT.
class Spectra {
 public:
  Spectra() {
    const float scale = 1.0f;
    av_tx_init(&tx_, &fn_, AV_TX_FLOAT_FFT, 0, kWindow, &scale, 0);
    // The transform's SIMD code wants libavutil's aligned buffers.
    in_ = static_cast<AVComplexFloat*>(av_malloc(kWindow * sizeof(AVComplexFloat)));
    out_ = static_cast<AVComplexFloat*>(av_malloc(kWindow * sizeof(AVComplexFloat)));
    for (int i = 0; i < kWindow; ++i)
      hann_.push_back(float(0.5 - 0.5 * std::cos(2 * M_PI * i / (kWindow - 1))));
  }
  ~Spectra() {
    av_tx_uninit(&tx_);
    av_free(in_);
    av_free(out_);
  }
  Spectra(const Spectra&) = delete;
  Spectra& operator=(const Spectra&) = delete;

  // The magnitudes up to 11 kHz of the window that starts at frame `at`.
  std::vector<float> At(const std::vector<float>& x, size_t at) {
    for (int i = 0; i < kWindow; ++i) {
      const float v = at + size_t(i) < x.size() ? x[at + size_t(i)] : 0.0f;
      in_[i] = {v * hann_[size_t(i)], 0.0f};
    }
    fn_(tx_, out_, in_, sizeof(AVComplexFloat));
    std::vector<float> m(kWindow / 4);
    for (size_t k = 0; k < m.size(); ++k) m[k] = std::hypot(out_[k].re, out_[k].im);
    return m;
  }

 private:
  AVTXContext* tx_ = nullptr;
  av_tx_fn fn_ = nullptr;
  AVComplexFloat* in_ = nullptr;
  AVComplexFloat* out_ = nullptr;
  std::vector<float> hann_;
};

float Rms(const std::vector<float>& x, size_t at) {
  double sum = 0;
  for (size_t i = at; i < at + kWindow && i < x.size(); ++i) sum += double(x[i]) * x[i];
  return float(std::sqrt(sum / kWindow));
}

// How the two sides differ, in 10 ms steps: a step differs where one side
// sounds and the other is silent, or where both sound and their spectra
// are unlike (cosine similarity under 0.6; with `octaves` 1, the left's
// spectrum read at twice the frequency, for a case that plays the left an
// octave higher). OpenMPT's own render of every left-and-right case
// differs on no step at all at openmpt123's default separation, which
// mixes a quarter of each side into the other; hard left and right it
// differs for 70 to 330 ms in PortaSwapPT, InstrSwapRetrigger, PTStoppedSwap
// and VibratoReset (OPENMPT_CASES_PEER below). The core's, sample for
// sample an Amiga's without its filters and hard left and right, differs
// on single steps where a window straddles onsets a few milliseconds
// apart, never for more than kLongestRun steps in a row where it plays as
// ProTracker does.
struct Difference {
  int steps = 0;
  int differing = 0;
  int longest_run = 0;
  double run_at = -1;  // seconds, where the longest run starts
};

constexpr float kSilent = 0.002f;  // -54 dBFS
constexpr int kLongestRun = 4;

// Steps whose window reaches into [skip_from, skip_to) seconds are left out.
Difference Compare(const Sides& s, int octaves, double skip_from = 0, double skip_to = 0) {
  Spectra spectra;
  Difference d;
  int run = 0;
  for (size_t at = 0; at + kHop <= s.left.size(); at += kHop) {
    if (double(at + kWindow) > skip_from * kRate && double(at) < skip_to * kRate) continue;
    ++d.steps;
    const float l = Rms(s.left, at), r = Rms(s.right, at);
    bool differs;
    if (l < kSilent && r < kSilent) {
      differs = false;
    } else if (l < kSilent || r < kSilent) {
      // One side sounds: unless it is only a fade's tail, the other should.
      differs = std::max(l, r) > 4 * kSilent;
    } else {
      const std::vector<float> a = spectra.At(s.left, at), b = spectra.At(s.right, at);
      const size_t scale = size_t(1) << octaves;
      double ab = 0, aa = 0, bb = 0;
      for (size_t k = 0; k * scale < a.size(); ++k) {
        ab += double(a[k * scale]) * b[k];
        aa += double(a[k * scale]) * a[k * scale];
        bb += double(b[k]) * b[k];
      }
      differs = ab / std::sqrt(aa * bb) < 0.6;
    }
    if (differs) {
      ++d.differing;
      if (++run > d.longest_run) {
        d.longest_run = run;
        d.run_at = double(at) / kRate - (run - 1) * double(kHop) / kRate;
      }
    } else {
      run = 0;
    }
  }
  return d;
}

bool Silent(const std::vector<float>& x) {
  for (size_t at = 0; at + kHop <= x.size(); at += kHop)
    if (Rms(x, at) > 4 * kSilent) return false;
  return true;
}

// The core's channels 1 and 2 tick by tick, with the row and tick each
// tick plays.
struct ChannelTick {
  int row;
  int tick;
  protracker::ChannelView view;    // channel 1
  protracker::ChannelView second;  // channel 2
};

std::vector<ChannelTick> Trace(const std::vector<uint8_t>& bytes) {
  protracker::Player player;
  std::string error;
  std::vector<ChannelTick> ticks;
  if (!player.Load(bytes.data(), bytes.size(), error)) return ticks;
  player.SetRate(kRate);
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);  // the voices move as they sound
  int row = 0, tick = 0;
  while (true) {
    if (player.next_tick_reads_row()) {
      row = player.row();
      tick = 0;
    } else {
      ++tick;
    }
    if (player.Step(sound.data()) == 0) break;
    ticks.push_back({row, tick, player.Channel(0), player.Channel(1)});
  }
  return ticks;
}

// The channel on the first tick of a row.
protracker::ChannelView RowStart(const std::vector<ChannelTick>& ticks, int row) {
  for (const ChannelTick& t : ticks)
    if (t.row == row) return t.view;
  ADD_FAILURE() << "row " << row << " not played";
  return {};
}

enum class Rule {
  kLeftIsRight,          // the left side sounds as the right does
  kLeftIsRightOctaveUp,  // ... an octave higher, in tune throughout
  kBothSilent,           // both sides silent throughout
  kDescribed,            // what the description says, on the core's ticks
};

struct Case {
  const char* file;
  Rule rule;
  // The description's events on the core's channels (for kDescribed, the
  // whole rule; else beside the sides' comparison).
  void (*check)(const std::vector<ChannelTick>&, const Sides&) = nullptr;
  // Where the case's right side is not what ProTracker plays: the file
  // mended before it is played, or a stretch of seconds the sides'
  // comparison leaves to `check`.
  void (*mend)(std::vector<uint8_t>&) = nullptr;
  double skip_from = 0, skip_to = 0;
};

void PatLoopBreak(const std::vector<ChannelTick>& ticks, const Sides& s) {
  // E61 back to row 0 with D00 and B00/D04 between: 43 rows at speed 6 (the
  // loop's second pass is no return to rows played), the noise at row 2 of
  // each pass, then row 8 of the second pass says "success" at 1.92 s.
  EXPECT_EQ(ticks.size(), 43u * 6);
  EXPECT_NEAR(s.seconds, 43 * 6 * protracker::TickSeconds(125), 0.001);
  EXPECT_GT(Rms(s.left, size_t(1.95 * kRate)), 4 * kSilent) << "no \"success\"";
}

void PtInstrSwap(const std::vector<ChannelTick>& ticks, const Sides&) {
  // Sample 2 at sample 1's volume from row 6, sample 1 itself from the
  // loop's end (row 10), and silence from the loop's end after the empty
  // slot's number on row 12 (row 18 or so).
  EXPECT_EQ(RowStart(ticks, 5).volume, 16);
  EXPECT_EQ(RowStart(ticks, 6).volume, 64);
  EXPECT_EQ(RowStart(ticks, 6).sample, 2);
  EXPECT_EQ(RowStart(ticks, 11).sample, 1);
  EXPECT_TRUE(RowStart(ticks, 17).active);
  EXPECT_FALSE(RowStart(ticks, 20).active);
}

void PortaTarget(const std::vector<ChannelTick>& ticks, const Sides&) {
  // A new note keeps the old target (row 3's note, then 308 glides on to
  // C-3); a target reached is forgotten (308 does not undo row 12's slide
  // down, nor glide row 19's note anywhere).
  EXPECT_EQ(RowStart(ticks, 10).period, 214);
  EXPECT_EQ(RowStart(ticks, 13).period, 374);
  EXPECT_EQ(RowStart(ticks, 15).period, 374);
  EXPECT_EQ(RowStart(ticks, 25).period, 428);
}

void PortaSwapPt(const std::vector<ChannelTick>& ticks, const Sides&) {
  // Row 20: 3FF with sample 2 while sample 1 plays on channel 1. ProTracker
  // starts nothing there: sample 1 plays on from where it is, at sample 2's
  // fine-tune from the next tick, and sample 2 sounds from the end of
  // sample 1's block. The right side mimics the pitch by a new note of
  // sample 1 with E57, which starts sample 1 again from its first byte, so
  // the sides' timbre differs until sample 2 (OpenMPT's own render, hard
  // left and right, differs there for the same 330 ms), and the ED3 on row
  // 25 starts sample 2 on the tick the swap reaches channel 1.
  const ChannelTick* swap = nullptr;
  for (const ChannelTick& t : ticks) {
    if (t.row == 20 && t.tick == 0) {
      EXPECT_FALSE(t.view.started);
      EXPECT_EQ(t.view.sample, 1);
      EXPECT_GT(t.view.position, 3000u) << "sample 1 started again";
      EXPECT_TRUE(t.second.started);
    }
    if (t.row == 20 && t.tick == 1) {
      EXPECT_EQ(t.view.period, t.second.period);
      EXPECT_NE(t.view.period, 450) << "sample 1's own fine-tune kept";
    }
    if (t.row >= 20 && swap == nullptr && t.view.sample == 2) swap = &t;
  }
  ASSERT_NE(swap, nullptr);
  EXPECT_EQ(swap->row, 25);
  EXPECT_EQ(swap->tick, 3);
  EXPECT_TRUE(swap->second.started);
  EXPECT_EQ(swap->second.sample, 2);
}

void VibratoRecordingsAtTheirRate(std::vector<uint8_t>& bytes) {
  // The right side's recordings of ProTracker (samples 2 and 3) were made
  // at period 161's rate, but the case plays them at F-3 with fine-tune -2,
  // period 163, as ProTracker and OpenMPT do: 1.24% slow, a pitch 1.3% low
  // and each recording's events late by 1.24% of the time since it started
  // (70 ms at the C00 of rows 13 and 29, 5.9 s in). Fine-tune -1 plays them
  // at their own rate.
  for (int slot : {2, 3}) bytes[20 + 30 * size_t(slot - 1) + 24] = 15;
}

const Case kCases[] = {
    {"AmigaLimitsFinetune.mod", Rule::kLeftIsRightOctaveUp},
    {"ArpWraparound.mod", Rule::kLeftIsRight},
    {"DelayBreak.mod", Rule::kLeftIsRight},
    {"InstrDelay.mod", Rule::kLeftIsRight},
    {"InstrSwapRetrigger.mod", Rule::kLeftIsRight},
    {"NoteDelay-NextRow.mod", Rule::kLeftIsRight},
    {"PTInstrSwap.mod", Rule::kDescribed, PtInstrSwap},
    {"PTInstrVolume.mod", Rule::kBothSilent},
    {"PTRetrigger.mod", Rule::kLeftIsRight},
    {"PTStoppedSwap.mod", Rule::kLeftIsRight},
    {"PTSwapEmpty.mod", Rule::kLeftIsRight},
    {"PTSwapNoLoop.mod", Rule::kLeftIsRight},
    {"PatLoop-Break.mod", Rule::kDescribed, PatLoopBreak},
    {"PatternDelaysRetrig.mod", Rule::kLeftIsRight},
    {"PatternJump.mod", Rule::kLeftIsRight},
    {"PortaSmpChange.mod", Rule::kLeftIsRight},
    {"PortaSwapPT.mod", Rule::kLeftIsRight, PortaSwapPt, nullptr, 2.4, 3.06},
    {"PortaTarget.mod", Rule::kDescribed, PortaTarget},
    {"TempoChange.mod", Rule::kLeftIsRight},
    {"VibratoReset.mod", Rule::kLeftIsRight, nullptr, VibratoRecordingsAtTheirRate},
    {"finetune.mod", Rule::kLeftIsRight},
    {"ptoffset.mod", Rule::kLeftIsRight},
};

TEST(OpenMptCases, EachCaseByItsRule) {
  const std::string dir = CaseDir();
  if (ReadFile(dir + "AmigaLimitsFinetune.mod").empty())
    GTEST_SKIP() << "OpenMPT's MOD test cases are not at " << dir;
  const bool verbose = std::getenv("OPENMPT_CASES_VERBOSE") != nullptr;
  // With OPENMPT_CASES_PEER=DIR (and verbose), another player's renders in
  // DIR are measured by the same steps, as they are, beside the core's.
  const char* peer = std::getenv("OPENMPT_CASES_PEER");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> bytes = ReadFile(dir + c.file);
    ASSERT_FALSE(bytes.empty()) << "missing " << dir << c.file;
    if (c.mend != nullptr) c.mend(bytes);
    const Sides s = Render(bytes);
    switch (c.rule) {
      case Rule::kLeftIsRight:
      case Rule::kLeftIsRightOctaveUp: {
        const Difference d =
            Compare(s, c.rule == Rule::kLeftIsRightOctaveUp ? 1 : 0, c.skip_from, c.skip_to);
        if (verbose) {
          std::printf("%-26s %6.2f s  %4d of %4d steps differ, longest run %3d at %.2f s\n", c.file,
                      s.seconds, d.differing, d.steps, d.longest_run, d.run_at);
          const Sides other =
              peer != nullptr ? ReadWav(std::string(peer) + "/" + c.file + ".wav") : Sides{};
          if (!other.left.empty()) {
            const Difference o = Compare(other, c.rule == Rule::kLeftIsRightOctaveUp ? 1 : 0);
            std::printf("%-26s %6.2f s  %4d of %4d steps differ, longest run %3d at %.2f s\n",
                        "  the peer's render", other.seconds, o.differing, o.steps, o.longest_run,
                        o.run_at);
          }
        }
        EXPECT_FALSE(Silent(s.left));
        EXPECT_LE(d.longest_run, kLongestRun)
            << "the sides differ for " << d.longest_run * 10 << " ms from " << d.run_at << " s";
        if (c.check != nullptr) c.check(Trace(bytes), s);
        break;
      }
      case Rule::kBothSilent:
        EXPECT_TRUE(Silent(s.left));
        EXPECT_TRUE(Silent(s.right));
        break;
      case Rule::kDescribed:
        c.check(Trace(bytes), s);
        break;
    }
  }
}

}  // namespace
