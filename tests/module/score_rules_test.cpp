// The score and recipe readers of hazeloop-modbuild: the rules that keep
// the module playing alike in the show's player and in other trackers, and
// the building blocks of the score (copies, transpositions, phrases).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "module.h"
#include "score.h"
#include "synth.h"
#include "text.h"

namespace {

using modbuild::ParseSamples;
using modbuild::ParseScore;

// One short looping tone and one short drum.
const char* kRecipes =
    "sample 1 tone\n"
    "  bytes 256\n"
    "  loop\n"
    "  sine cycles 4\n"
    "sample 2 hit\n"
    "  bytes 600\n"
    "  rate C-3\n"
    "  noise decay 5ms\n";

// Runs a score through both stages, parsing and module building, and hands back the text of the
// first exception, or an empty string when neither stage throws. Rules enforced in either stage
// can thus be tested the same way.
std::string Failure(const std::string& score) {
  // Parsed outside the try, so an error in the recipes fails the test itself instead of passing
  // for a score error.
  const auto samples = ParseSamples(kRecipes, "recipes");
  try {
    const auto parsed = ParseScore(score, "score", samples);
    modbuild::BuildModule(parsed, samples);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(ScoreRules, RejectWhatThePlayersWouldPlayDifferently) {
  // Each entry is one line of a track and a part of the message it must provoke. For example, 901
  // starts 1 x 256 = 256 bytes into a sample, and tone is just 256 bytes long, so nothing is left
  // to play.
  struct Case {
    const char* cells;
    const char* message;
  } cases[] = {
      {"  0 C-2 tone 400", "effect 4 is not used"},
      {"  0 C-2 tone 037", "arpeggio"},
      {"  5 D00", "D00 stands only on row 63"},
      {"  63 D10", "only D00"},
      {"  0 C-2 tone 504", "5xy with a note"},
      {"  0 A11", "one speed"},
      {"  0 C-2 tone 901", "past the end of 'tone'"},
      {"  0 --- .. 902", "9xx goes with a note"},
      {"  0 F20", "Fxx sets the speed"},
      {"  0 C-2 tone 300", "3xx needs a speed"},
      {"  0 E91", "only E80, E8F and E90"},
      {"  0 C41", "volume is 00 to 40"},
      {"  0 C-4 tone", "cannot read 'C-4'"},
      {"  0 C-2 drum", "unknown sample 'drum'"},
      {"  64 C-2 tone", "outside 0 to 63"},
  };
  for (const Case& c : cases) {
    // The cells land on the second line of the score, which the check for "score:2: " below relies
    // on. The pattern and order lines complete the score, so the cells are its one error.
    const std::string message =
        Failure(std::string("track t\n") + c.cells + "\npattern p t - - -\norder p\n");
    EXPECT_NE(message.find(c.message), std::string::npos)
        << c.cells << " gave: " << (message.empty() ? "no error" : message);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(message.rfind("score:2: ", 0), 0u) << message;  // file and line first
  }
  // Pan marks must repeat the show's panning: channel 2 sounds right.
  EXPECT_NE(Failure("track t\n  0 E80\npattern p - t - -\norder p\n").find("panned right"),
            std::string::npos);
}

TEST(ScoreRules, TracksCopyTransposeAndPlacePhrases) {
  const auto samples = ParseSamples(kRecipes, "recipes");
  const auto score = ParseScore(
      "track riff      # a comment\n"
      "  0,8 C#2 tone\n"
      "  4-12/8 C-3 hit C20\n"
      "track up : riff transpose 2\n"
      "  clear 12\n"
      "  use riff at 32 transpose -1\n"
      "pattern p riff up - -\n"
      "order p p\n",
      "score", samples);
  ASSERT_EQ(score.patterns.size(), 1u);
  // Orders hold indexes into the patterns, so naming p twice gives 0 twice without a second
  // pattern.
  EXPECT_EQ(score.orders, (std::vector<int>{0, 0}));
  const auto& rows = score.patterns[0].rows;
  // The list 0,8 fills rows 0 and 8; the range 4-12/8 steps by 8 and fills rows 4 and 12.
  EXPECT_EQ(rows[0][0].period, modbuild::NotePeriod("C#2"));
  EXPECT_EQ(rows[8][0].sample, 1);
  EXPECT_EQ(rows[12][0].effect, 0xC);
  EXPECT_EQ(rows[12][0].param, 0x20);
  EXPECT_EQ(rows[0][1].period, modbuild::NotePeriod("D#2"));
  EXPECT_EQ(rows[4][1].period, modbuild::NotePeriod("D-3"));
  EXPECT_TRUE(rows[12][1].Empty());
  // The phrase is taken from riff itself, not from the raised copy: C#2 less one semitone is C-2
  // on row 32, and riff's row 12 lands on 32 + 12 = 44, although row 12 of this track was cleared.
  EXPECT_EQ(rows[32][1].period, modbuild::NotePeriod("C-2"));
  EXPECT_EQ(rows[44][1].period, modbuild::NotePeriod("B-2"));

  // Row 40 placed at 30 would fall on row 70, past the last row, 63.
  EXPECT_THROW(ParseScore("track a\n  40 C-2 tone\ntrack b\n  use a at 30\n", "s", samples),
               modbuild::SourceError);
  // One semitone above B-3 is C-4, a note the reader refuses when written out too.
  EXPECT_THROW(ParseScore("track a\n  0 B-3 tone\ntrack b : a transpose 1\n", "s", samples),
               modbuild::SourceError);
}

TEST(ScoreRules, ReleaseSlidesEveryNoteDownOnItsLastRow) {
  const auto samples = ParseSamples(kRecipes, "recipes");
  const auto score = ParseScore(
      "track t\n"
      "  0  C-2 tone\n"  // stopped by the next note: slides on row 3
      "  4  D-2 tone\n"  // one row long: slides on its own row
      "  5  E-2 tone\n"  // glides on rows 8 and 9, cut on 10: slides on 7
      "  8  G-2 .. 310\n"
      "  9  310\n"
      "  10 C00\n"
      "  20 C-2 tone C20\n"  // the last note, to the pattern's end
      "  63 C10\n"           // its last row holds an effect: slides on 62
      "  release A08\n"
      "pattern p t - - -\n"
      "order p\n",
      "score", samples);
  const auto& rows = score.patterns[0].rows;
  auto slides = [&](int row) { return rows[row][0].effect == 0xA && rows[row][0].param == 0x08; };
  for (int row : {3, 4, 7, 62}) EXPECT_TRUE(slides(row)) << "row " << row;
  for (int row : {0, 1, 2, 5, 6, 11, 19, 20, 21}) EXPECT_FALSE(slides(row)) << "row " << row;
  // The slide takes just the effect of a cell; cells that already hold an effect keep it, as rows
  // 8, 20 and 63 show.
  EXPECT_EQ(rows[4][0].period, modbuild::NotePeriod("D-2"));  // the note keeps its cell
  EXPECT_EQ(rows[8][0].effect, 0x3);
  EXPECT_EQ(rows[20][0].param, 0x20);
  EXPECT_EQ(rows[63][0].param, 0x10);

  // A10 slides upwards and C20 sets a volume, so neither can serve as a release.
  for (const char* slide : {"A10", "C20"}) {
    const std::string message =
        Failure(std::string("track t\n  0 C-2 tone\n  release ") + slide + "\n");
    EXPECT_NE(message.find("release takes a downward volume slide"), std::string::npos)
        << slide << " gave: " << message;
  }
}

TEST(ScoreRules, LevelSetsTheVolumeOfNotesWithoutOne) {
  const auto samples = ParseSamples(kRecipes, "recipes");
  const auto score = ParseScore(
      "track t\n"
      "  0  C-2 tone\n"      // takes the level, then slides on row 1
      "  2  D-2 tone C10\n"  // keeps its own volume
      "  4  E-2 .. 310\n"    // a glide starts no note
      "  6  F-2 tone\n"      // one row long: keeps the level, no slide
      "  7  C00\n"
      "  level C18\n"
      "  release A08\n"
      "pattern p t - - -\n"
      "order p\n",
      "score", samples);
  const auto& rows = score.patterns[0].rows;
  auto cell = [&](int row) { return std::pair(rows[row][0].effect, rows[row][0].param); };
  EXPECT_EQ(cell(0), std::pair(0xC, 0x18));
  EXPECT_EQ(cell(1), std::pair(0xA, 0x08));
  EXPECT_EQ(cell(2), std::pair(0xC, 0x10));
  EXPECT_EQ(cell(4), std::pair(0x3, 0x10));
  EXPECT_EQ(cell(6), std::pair(0xC, 0x18));
  for (const char* level : {"A08", "C41"}) {
    const std::string message =
        Failure(std::string("track t\n  0 C-2 tone\n  level ") + level + "\n");
    EXPECT_FALSE(message.empty()) << level;
  }
}

TEST(SampleRecipes, LoopsHoldWholeCyclesAndAreNormalised) {
  const auto samples = ParseSamples(kRecipes, "recipes");
  ASSERT_EQ(samples.size(), 2u);
  const auto& tone = samples[0].data;
  ASSERT_EQ(tone.size(), 256u);
  int peak = 0;
  for (std::size_t i = 0; i < tone.size(); ++i) {
    // Four cycles in 256 bytes make 64 bytes each. The modulo compares the last cycle with the
    // first, so the seam of the loop is covered as well.
    EXPECT_EQ(tone[i], tone[(i + 64) % tone.size()]) << "four whole cycles, at " << i;
    peak = std::max(peak, std::abs(int(tone[i])));
  }
  EXPECT_EQ(peak, 127);
  EXPECT_EQ(samples[1].data.back(), 0);  // the one-shot fades out
  // Noise must come out the same on each parse, whatever the source is called, or the module could
  // not be rebuilt byte for byte.
  EXPECT_EQ(ParseSamples(kRecipes, "again")[1].data, samples[1].data);

  // Each layer would break the seam of a loop: a decay ends quieter than it began, a pitch in
  // hertz is not tied to the loop's length, and a rate of 1.5 is no whole number.
  for (const char* layer :
       {"  sine cycles 4 decay 10ms\n", "  sine hz 440\n", "  sine cycles 4 am 0.5 amrate 1.5\n"}) {
    EXPECT_THROW(ParseSamples(std::string("sample 1 pad\n  bytes 256\n  loop\n") + layer, "r"),
                 modbuild::SourceError)
        << layer;
  }
}

}  // namespace
