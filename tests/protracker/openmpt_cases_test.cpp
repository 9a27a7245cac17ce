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
// differs on no step at all; the core's, sample for sample an Amiga's
// without its filters, differs on single steps where a window straddles
// onsets a few milliseconds apart, never for more than kLongestRun steps in
// a row where it plays as ProTracker does.
struct Difference {
  int steps = 0;
  int differing = 0;
  int longest_run = 0;
  double run_at = -1;  // seconds, where the longest run starts
};

constexpr float kSilent = 0.002f;  // -54 dBFS
constexpr int kLongestRun = 4;

Difference Compare(const Sides& s, int octaves) {
  Spectra spectra;
  Difference d;
  int run = 0;
  for (size_t at = 0; at + kHop <= s.left.size(); at += kHop) {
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

// The core's channel 1 tick by tick, with the row each tick plays.
struct ChannelTick {
  int row;
  protracker::ChannelView view;
};

std::vector<ChannelTick> Trace(const std::vector<uint8_t>& bytes) {
  protracker::Player player;
  std::string error;
  std::vector<ChannelTick> ticks;
  if (!player.Load(bytes.data(), bytes.size(), error)) return ticks;
  player.SetRate(kRate);
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);  // the voices move as they sound
  int row = 0;
  while (true) {
    if (player.next_tick_reads_row()) row = player.row();
    if (player.Step(sound.data()) == 0) break;
    ticks.push_back({row, player.Channel(0)});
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
  // For kDescribed: the description's events on the core's channel 1.
  void (*check)(const std::vector<ChannelTick>&, const Sides&) = nullptr;
  // Where the core still plays otherwise than ProTracker: what differs. The
  // test then holds that it still differs, so that a mend shows here.
  const char* known = "";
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
    {"PortaSwapPT.mod", Rule::kLeftIsRight, nullptr,
     "330 ms from 2.45 s (rows 20 to 22, the glide to another sample while the first plays "
     "on): each side alike OpenMPT's render of it, but the two sides further apart"},
    {"PortaTarget.mod", Rule::kDescribed, PortaTarget},
    {"TempoChange.mod", Rule::kLeftIsRight},
    {"VibratoReset.mod", Rule::kLeftIsRight, nullptr,
     "the recording falls silent at row 13's and row 29's C00 72 ms (a tick at tempo 33) "
     "after the core, its notes starting with the core's: 80 ms apart at 5.85 s and 13.12 s"},
    {"finetune.mod", Rule::kLeftIsRight},
    {"ptoffset.mod", Rule::kLeftIsRight},
};

TEST(OpenMptCases, EachCaseByItsRule) {
  const std::string dir = CaseDir();
  if (ReadFile(dir + "AmigaLimitsFinetune.mod").empty())
    GTEST_SKIP() << "OpenMPT's MOD test cases are not at " << dir;
  const bool verbose = std::getenv("OPENMPT_CASES_VERBOSE") != nullptr;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = ReadFile(dir + c.file);
    ASSERT_FALSE(bytes.empty()) << "missing " << dir << c.file;
    const Sides s = Render(bytes);
    switch (c.rule) {
      case Rule::kLeftIsRight:
      case Rule::kLeftIsRightOctaveUp: {
        const Difference d = Compare(s, c.rule == Rule::kLeftIsRightOctaveUp ? 1 : 0);
        if (verbose) {
          std::printf("%-26s %6.2f s  %4d of %4d steps differ, longest run %3d at %.2f s\n", c.file,
                      s.seconds, d.differing, d.steps, d.longest_run, d.run_at);
        }
        EXPECT_FALSE(Silent(s.left));
        if (c.known[0] == 0) {
          EXPECT_LE(d.longest_run, kLongestRun)
              << "the sides differ for " << d.longest_run * 10 << " ms from " << d.run_at << " s";
        } else {
          EXPECT_GT(d.longest_run, kLongestRun)
              << "now alike: no longer a known difference (" << c.known << ")";
        }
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
