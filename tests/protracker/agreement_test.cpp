// The ProTracker core against libxmp in ProTracker mode, one small module
// per effect and rule, tick by tick: each channel's period, volume and
// sample. The table says how much of each fixture agrees and, where libxmp
// differs from ProTracker, why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "player/module_builder.h"
#include "protracker/xmp_ticks.h"

using testmod::ModuleBuilder;

namespace {

// C-2, E-2, G-2, C-3 of ProTracker's fine-tune 0 row.
constexpr uint16_t kC2 = 428, kE2 = 339, kG2 = 285, kC3 = 214;

// The channel-ticks where each field differs (a tick that one player plays
// and the other does not counts in all three).
struct Differences {
  // Each field counts channel-ticks, not the size of the error: a period that is one off adds 1,
  // just as one a hundred off does.
  int period = 0;
  int volume = 0;
  int sample = 0;
  bool operator==(const Differences&) const = default;
};

// What Compare returns for one fixture. channel_ticks is the total compared, idle channels
// included, so the three counts in differ can be read against it.
struct Agreement {
  int channel_ticks = 0;
  Differences differ;
  std::string first;  // where the first difference is
};

// libxmp's periods are put on ProTracker's table (xmp_ticks.h), so a period
// counts as equal only when it is the same.
Agreement Compare(const std::vector<pttest::Tick>& core, const std::vector<pttest::Tick>& xmp) {
  Agreement a;
  // The longer trace sets the range, so a player that stops early or runs on is counted as
  // differing instead of being cut out of the comparison.
  const size_t ticks = std::max(core.size(), xmp.size());
  for (size_t t = 0; t < ticks; ++t) {
    // Either trace may be the one that has run out at tick t, so the channel count comes from one
    // that still has it.
    const size_t channels = t < xmp.size() ? xmp[t].channels.size() : core[t].channels.size();
    for (size_t ch = 0; ch < channels; ++ch) {
      ++a.channel_ticks;
      // There is nothing to compare here and indexing the shorter trace would run past its end.
      // These ticks raise the counts but leave first unset.
      if (t >= core.size() || t >= xmp.size()) {
        ++a.differ.period;
        ++a.differ.volume;
        ++a.differ.sample;
        continue;
      }
      const pttest::ChannelTick& c = core[t].channels[ch];
      const pttest::ChannelTick& x = xmp[t].channels[ch];
      // Each comparison adds 0 or 1, so one channel-tick can count in several fields.
      a.differ.period += c.period != x.period;
      a.differ.volume += c.volume != x.volume;
      a.differ.sample += c.sample != x.sample;
      // Only the earliest difference is kept, since later ones often follow from it. Tick and
      // channel are written from 1, though both are indexed from 0.
      if (!(c == x) && a.first.empty()) {
        a.first = "tick " + std::to_string(t + 1) + " channel " + std::to_string(ch + 1) +
                  ": core " + std::to_string(c.period) + "/" + std::to_string(c.volume) + "/" +
                  std::to_string(c.sample) + ", libxmp " + std::to_string(x.period) + "/" +
                  std::to_string(x.volume) + "/" + std::to_string(x.sample);
      }
    }
  }
  return a;
}

// One row of the table: a pattern to build and the exact counts expected from it. The reason must
// not be a null pointer, because the test reads its first character.
struct Fixture {
  const char* name;
  std::function<void(ModuleBuilder&)>
      build;           // on a module with samples 1 (looped) and 2 (one-shot)
  Differences differ;  // channel-ticks where period, volume and sample differ
  const char* reason;  // why any differ, when any do
};

// Row r of pattern 0, channel 1 unless said.
void At(ModuleBuilder& m, int row, uint16_t period, uint8_t sample, uint8_t effect = 0,
        uint8_t param = 0, int channel = 0) {
  // The channel counts from 0 here, so "channel 1" is index 0. The builder keeps one cell per row
  // and channel, and a later call for the same place replaces the earlier one.
  m.Note(0, row, channel, period, sample, effect, param);
}

// Ends the song after the given row (a break to a row already played).
void EndAfter(ModuleBuilder& m, int row) {
  // B00 goes on the fourth channel, which leaves the first three free for the effect under test.
  // The given row still plays in full, so a row number past the last cell lets the note ring on.
  m.Effect(0, row, 3, 0xB, 0x00);
}

// Unless a fixture sets Fxx, a row lasts six ticks, and a per-tick slide acts on the five after
// the first. The traces below use these numbers.
const Fixture kFixtures[] = {
    {"0xy arpeggio steps through three notes and back to the note",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 1, 0x0, 0x47);
       At(m, 1, 0, 0, 0x0, 0x37);
       At(m, 2, kE2, 1, 0x0, 0xC5);
       EndAfter(m, 4);
     },
     {0, 0, 0},
     ""},
    {"1xx slides up to 113 and stops; 100 does nothing",
     [](ModuleBuilder& m) {
       // 120 goes to 117 and 114, and the next step would give 111, so it is held at 113.
       At(m, 0, 120, 1, 0x1, 0x03);
       At(m, 1, kC3, 1, 0x1, 0x00);
       EndAfter(m, 2);
     },
     {0, 0, 0},
     ""},
    {"2xx slides down to 856 and stops",
     [](ModuleBuilder& m) {
       // 808 rises by 16 a tick to 824, 840 and 856, then stays there for the row's last two
       // ticks.
       At(m, 0, 808, 1, 0x2, 0x10);
       EndAfter(m, 1);
     },
     {0, 0, 0},
     ""},
    {"3xx glides to its note with its own speed memory",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 1);
       // 428 falls by 32 on five ticks to 268. Row 2 reuses the speed, reaching 236 and then
       // stopping on 214. Row 3 turns back toward 285 through 246 and 278.
       At(m, 1, kC3, 0, 0x3, 0x20);
       At(m, 2, 0, 0, 0x3, 0x00);
       At(m, 3, kG2, 0, 0x3, 0x00);
       At(m, 4, 0, 0, 0x1, 0x02);  // 1xx keeps its own parameter
       EndAfter(m, 5);
     },
     {11, 0, 0},
     "libxmp glides from and toward its own equal-tempered periods, so between two notes some "
     "ticks land one period off the table's"},
    {"3xx toward a target never set does not glide",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 1);
       At(m, 1, 0, 0, 0x3, 0x05);
       At(m, 2, 0, 0, 0x2, 0x03);
       EndAfter(m, 3);
     },
     {0, 0, 0},
     ""},
    {"4xy vibrato keeps depth and speed, restarts its wave on a note",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 1, 0x4, 0x8F);
       // 400 reuses both nibbles. The 403 after it replaces only the depth and keeps speed 8, and
       // the note on row 3 restarts the wave.
       At(m, 1, 0, 0, 0x4, 0x00);
       At(m, 2, 0, 0, 0x4, 0x03);
       At(m, 3, kC2, 1, 0x4, 0x00);
       EndAfter(m, 4);
     },
     {0, 0, 0},
     ""},
    {"E4x vibrato waves: ramp, square, and no restart on a note",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 1, 0xE, 0x41);
       At(m, 1, 0, 0, 0x4, 0x4F);
       At(m, 2, 0, 0, 0x4, 0x00);
       At(m, 3, kC2, 1, 0xE, 0x42);
       At(m, 4, 0, 0, 0x4, 0x00);
       // Adding 4 to the wave number keeps the wave's position across notes, which the note on row
       // 7 puts to the test.
       At(m, 5, kC2, 1, 0xE, 0x44);
       At(m, 6, 0, 0, 0x4, 0x00);
       At(m, 7, kC2, 1, 0x4, 0x00);
       EndAfter(m, 8);
     },
     {15, 0, 0},
     "libxmp's ramp wave (E41) falls from its top, ProTracker's rises from the middle"},
    {"5xy glides on and slides the volume",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 1);
       At(m, 1, kC3, 0, 0x3, 0x08);
       // The parameter is a volume slide, and the glide keeps its speed of 8 from row 1. The
       // volume falls from 48 to 28 here, then 530 raises it to 43.
       At(m, 2, 0, 0, 0x5, 0x04);
       At(m, 3, 0, 0, 0x5, 0x30);
       EndAfter(m, 4);
     },
     {1, 0, 0},
     "libxmp glides from and toward its own equal-tempered periods, so between two notes some "
     "ticks land one period off the table's"},
    {"6xy goes on with the vibrato and slides the volume",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 1, 0x4, 0x6A);
       At(m, 1, 0, 0, 0x6, 0x02);
       At(m, 2, 0, 0, 0x6, 0x10);
       EndAfter(m, 3);
     },
     {0, 0, 0},
     ""},
    {"7xy tremolo with its waves (E7x) around the volume",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 1, 0x7, 0x8F);
       At(m, 1, 0, 0, 0x7, 0x00);
       At(m, 2, 0, 0, 0xE, 0x71);
       At(m, 3, 0, 0, 0x7, 0x48);
       At(m, 4, 0, 0, 0xE, 0x72);
       At(m, 5, 0, 0, 0x7, 0x00);
       EndAfter(m, 6);
     },
     {0, 4, 0},
     "the same ramp wave for the tremolo (E71), whose direction ProTracker takes from the "
     "vibrato's position"},
    {"9xx starts the note at the offset (and remembers it)",
     [](ModuleBuilder& m) {
       // Offsets are in units of 256 bytes: 03 starts at byte 768 of sample 2's 1800, while 20
       // asks for byte 8192.
       At(m, 0, kC2, 2, 0x9, 0x03);
       At(m, 2, kC2, 2, 0x9, 0x00);
       At(m, 4, kC2, 2, 0x9, 0x20);  // past the sample's end: silence
       EndAfter(m, 6);
     },
     {0, 1, 0},
     "an offset past the sample's end is silent at once in ProTracker, one tick later in "
     "libxmp"},
    {"Axy slides the volume up or down, within 0 and 64",
     [](ModuleBuilder& m) {
       // From 48 the volume goes 33, 18, 3 and then stays at 0. A30 brings it to 15, and AF0 to
       // 30, 45, 60 and 64.
       At(m, 0, kC2, 1, 0xA, 0x0F);
       At(m, 1, 0, 0, 0xA, 0x30);
       At(m, 2, 0, 0, 0xA, 0xF0);
       At(m, 3, 0, 0, 0xA, 0x42);  // both nibbles: up only
       EndAfter(m, 4);
     },
     {0, 0, 0},
     ""},
    {"Bxx jumps to an order; Dxy breaks to a decimal row",
     [](ModuleBuilder& m) {
       m.Orders({0, 1, 2});
       m.Note(0, 0, 0, kC2, 1);
       m.Effect(0, 1, 0, 0xB, 0x02);
       m.Note(2, 0, 0, kE2, 1);
       // The digits are read as decimal, so 0x12 means row 12, not 18. The break leaves the last
       // order, so play wraps to order 0.
       m.Effect(2, 1, 0, 0xD, 0x12);
       m.Note(0, 12, 0, kG2, 1);  // where the break lands: order 0 again, row 12
       m.Effect(1, 12, 0, 0xB, 0x00);
     },
     {0, 0, 0},
     ""},
    {"Cxx sets the volume, limited to 64",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 1, 0xC, 0x20);
       At(m, 1, 0, 0, 0xC, 0x50);
       At(m, 2, kC2, 1, 0xC, 0x00);
       EndAfter(m, 3);
     },
     {0, 0, 0},
     ""},
    {"Fxx: speed below 32, tempo from 32",
     [](ModuleBuilder& m) {
       // Speed sets how many ticks a row has, so an error here would shift every later tick of the
       // trace. With speed 3, the 101 on the next row slides only twice.
       At(m, 0, kC2, 1, 0xF, 0x03);
       At(m, 1, 0, 0, 0x1, 0x01);
       At(m, 2, 0, 0, 0xF, 0x40);
       At(m, 3, 0, 0, 0x2, 0x01);
       At(m, 4, 0, 0, 0xF, 0x09);
       EndAfter(m, 5);
     },
     {0, 0, 0},
     ""},
    {"E1x and E2x slide once at the row",
     [](ModuleBuilder& m) {
       // 428 goes to 423, then E2F makes it 438. The repeated slide in libxmp shifts the pitch for
       // the rest of the song: two rows of six ticks give the 12.
       At(m, 0, kC2, 1, 0xE, 0x15);
       At(m, 1, 0, 0, 0xE, 0x2F);
       At(m, 2, 0, 0, 0xE, 0x10);
       EndAfter(m, 3);
     },
     {12, 0, 0},
     "libxmp's E10 repeats the last fine slide; ProTracker's does nothing"},
    {"E3x glissando: the glide sounds in semitones",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 1, 0xE, 0x31);
       At(m, 1, kC3, 0, 0x3, 0x0C);
       At(m, 2, 0, 0, 0x3, 0x00);
       EndAfter(m, 3);
     },
     {5, 0, 0},
     "libxmp's glissando rounds to the nearest note; ProTracker's to the first note at or "
     "above the pitch"},
    {"E5x sets the fine-tune of the note on its row",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 1, 0xE, 0x57);
       At(m, 1, kC2, 1, 0xE, 0x5F);
       // The sample number without E5x brings back the sample's own fine-tune.
       At(m, 2, kC2, 1);
       EndAfter(m, 3);
     },
     {0, 0, 0},
     ""},
    {"E6x loops rows, twice, then goes on",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 1);
       At(m, 1, kE2, 1, 0xE, 0x60);
       // Rows 1 and 2 play three times in all: once, then two repeats.
       At(m, 2, kG2, 1, 0xE, 0x62);
       At(m, 3, kC3, 1);
       EndAfter(m, 4);
     },
     {0, 0, 0},
     ""},
    {"E9x retriggers every x ticks",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 2, 0xE, 0x92);
       At(m, 1, 0, 0, 0xE, 0x93);
       EndAfter(m, 2);
     },
     {0, 0, 0},
     ""},
    {"EAx and EBx change the volume once at the row",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 1, 0xC, 0x20);
       // 32 rises to 37, then EBF takes it down by 15 to 22.
       At(m, 1, 0, 0, 0xE, 0xA5);
       At(m, 2, 0, 0, 0xE, 0xBF);
       EndAfter(m, 3);
     },
     {0, 0, 0},
     ""},
    {"ECx cuts the note at tick x",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 1, 0xE, 0xC3);
       At(m, 1, kC2, 1, 0xE, 0xC0);
       At(m, 2, kC2, 1);
       EndAfter(m, 3);
     },
     {0, 0, 0},
     ""},
    {"EDx delays the note to tick x",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 1);
       // Sample 2's volume of 64 replaces 48 during ticks 0 to 2, before the note starts on tick
       // 3. Those are the three differing volumes.
       At(m, 1, kC3, 2, 0xE, 0xD3);
       At(m, 2, kE2, 1, 0xE, 0xD0);
       EndAfter(m, 3);
     },
     {0, 3, 0},
     "ProTracker gives the waiting note's sample volume to the old note at once; libxmp waits "
     "for the note"},
    {"EEx repeats the row x more times, its slides with it",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 1, 0xE, 0xE2);
       At(m, 0, 0, 0, 0xE, 0x12, 1);
       At(m, 0, kC3, 1, 0x0, 0x00, 1);
       At(m, 1, 0, 0, 0xA, 0x02);
       EndAfter(m, 2);
     },
     {0, 0, 0},
     ""},
    {"a sample's fine-tune chooses its table row",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 3);
       At(m, 1, kG2, 4, 0x0, 0x37);
       At(m, 2, kC2, 4, 0x3, 0x00);
       EndAfter(m, 3);
     },
     {0, 0, 0},
     ""},
    {"a sample number without a note: the new volume now, the new sample at the loop's end",
     [](ModuleBuilder& m) {
       At(m, 0, kC3, 1);
       // At C-3 one pass of sample 1's 1600 bytes takes about 4.8 ticks, so the swap comes near
       // tick 10 of 78, leaving 68 differing samples. The one-shot lasts about 5.4 ticks more, and
       // the 62 ticks after it differ in volume.
       At(m, 1, 0, 2);
       EndAfter(m, 12);
     },
     {0, 62, 68},
     "libxmp's ProTracker mode keeps the old sample looping; ProTracker swaps in the new one "
     "at the loop's end (here a one-shot, which plays through once)"},
    {"E9x on a one-shot sample that has ended starts it again",
     [](ModuleBuilder& m) {
       At(m, 0, kC3, 2);
       // The one-shot ended long before row 8. E93 restarts it on ticks 0 and 3, and it then
       // sounds for about 5.4 ticks, which makes nine.
       At(m, 8, 0, 0, 0xE, 0x93);
       EndAfter(m, 9);
     },
     {0, 9, 0},
     "ProTracker's retrigger restarts a one-shot that has ended; libxmp leaves it silent"},
    {"a sample number of an empty slot: silence at the loop's end",
     [](ModuleBuilder& m) {
       At(m, 0, kC3, 1);
       // The swap falls near tick 10 again, and with 30 ticks in the song the last 20 report
       // different samples.
       At(m, 1, 0, 5);
       EndAfter(m, 4);
     },
     {0, 0, 20},
     "the voice falls silent at the loop's end in both; libxmp keeps reporting the old sample, the "
     "core the empty slot"},
    {"EEx repeats a row's E9x and EDx on each repeat's first tick",
     [](ModuleBuilder& m) {
       At(m, 0, kC2, 2, 0xE, 0xE2);
       At(m, 0, 0, 0, 0xE, 0x92, 1);
       At(m, 0, kC3, 2, 0xE, 0xD2, 2);
       EndAfter(m, 1);
     },
     {0, 12, 0},
     "ProTracker runs E9x and EDx again on each repeat's first tick (its tick counts from 0 "
     "again); libxmp does not retrigger there"},
    {"1xx past period 0 wraps round (ProTracker tests 12 bits)",
     [](ModuleBuilder& m) {
       // 120 - 255 is -135, whose low 12 bits are 3961. That is not below 113, so the limit does
       // not act. Only the first of the 18 ticks agrees.
       At(m, 0, 120, 1, 0x1, 0xFF);
       At(m, 1, 0, 0, 0x1, 0xFF);
       EndAfter(m, 2);
     },
     {17, 0, 0},
     "ProTracker's limit tests the low 12 bits, so a slide past 0 wraps round to a long period; "
     "libxmp stops at 113"},
    {"EFx inverts the loop as it plays (the trace is unchanged)",
     [](ModuleBuilder& m) {
       // The trace holds no sample data, so this only checks that EFx leaves period, volume and
       // sample number alone.
       At(m, 0, kC2, 1, 0xE, 0xF8);
       At(m, 1, 0, 0, 0xE, 0xFF);
       EndAfter(m, 2);
     },
     {0, 0, 0},
     ""},
};

// The volumes 48, 64 and 40 differ so that a change of sample also shows in the volume field.
// Slots from 5 up stay empty, which one fixture relies on.
ModuleBuilder BaseModule() {
  ModuleBuilder m;
  m.Sample(1, 800, 48, 0, 800);  // looped over its whole length
  // The default loop length of one word marks a sample that does not loop.
  m.Sample(2, 900, 64);          // one-shot
  testmod::SampleSpec fine;
  fine.length_words = 800;
  fine.volume = 40;
  fine.loop_start_words = 200;
  fine.loop_length_words = 600;
  fine.finetune = 3;
  m.Sample(3, fine);
  // Sample takes its argument by value, so changing fine here leaves slot 3 as it was. Fine-tune
  // is a signed nibble: 14 - 16 = -2.
  fine.finetune = 0xE;  // -2
  m.Sample(4, fine);
  return m;
}

TEST(AgreementWithLibxmp, EachEffectAndRule) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    // A fresh module for each fixture keeps cells and orders from leaking into the next.
    ModuleBuilder m = BaseModule();
    f.build(m);
    const std::vector<uint8_t> bytes = m.Bytes();
    std::string error;
    const std::vector<pttest::Tick> xmp = pttest::XmpTicks(bytes, 2000, &error);
    const std::vector<pttest::Tick> core = pttest::CoreTicks(bytes, 2000, &error);
    // Two empty traces would compare as equal and pass a fixture that expects no differences. A
    // failure here ends the whole test, whereas the EXPECT below lets the other fixtures run.
    ASSERT_FALSE(xmp.empty()) << error;
    ASSERT_FALSE(core.empty()) << error;
    const Agreement a = Compare(core, xmp);
    // With this variable set, the measured counts are printed in the table's own order and braces,
    // whether the fixture passes or not.
    if (std::getenv("PT_AGREEMENT_VERBOSE") != nullptr) {
      std::printf("{%d, %d, %d} of %d  %s  %s\n", a.differ.period, a.differ.volume, a.differ.sample,
                  a.channel_ticks, f.name, a.first.c_str());
    }
    // The match is exact, so closer agreement than the table states fails too, and the fixture's
    // counts and reason then need updating together.
    EXPECT_EQ(a.differ, f.differ) << "periods, volumes, samples differ on " << a.differ.period
                                  << ", " << a.differ.volume << ", " << a.differ.sample << " of "
                                  << a.channel_ticks << " channel-ticks; first at " << a.first
                                  << "; expected: "
                                  << (f.reason[0] != 0 ? f.reason : "full agreement");
  }
}

}  // namespace
