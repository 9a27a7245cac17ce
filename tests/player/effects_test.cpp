// Each effect's stepping, tick by tick: a tiny module per case, played
// through PlayerTick, with channel 1's period and volume after every tick
// compared with the expected table.
#include "player/effects.h"

#include <gtest/gtest.h>

#include <vector>

#include "player_fixture.h"

using testmod::ModuleBuilder;
using testmod::PackedCell;

namespace {

// Plays small built modules and reads a channel's state back from the global Song after a tick or
// a row, to pin down what an effect does to period, volume or sample position. The stepping test
// is driven by a table, while the others build their modules in place. Song and the output are
// shared by all cases, so a test that plays several modules releases both at the end of a pass,
// before the next Play, and clears the fixture's flags after its loop. The sine table is checked
// directly, without a module.
class EffectsTest : public PlayerFixture {};

struct EffectCase {
  const char* name;
  // A cell is period, sample, effect, parameter; a period or sample of 0 means the row brings
  // none.
  std::vector<PackedCell> rows;  // channel 1, rows 0, 1, ...
  std::vector<int> period;       // after ticks 1, 2, ... (empty: not checked)
  std::vector<int> volume;
  uint8_t sample_volume = 64;
  // 6 is also the speed a song starts with, so only another value makes the test write an Fxx.
  uint8_t speed = 6;
};

// At speed 6, entries 1, 7 and 13 are row ticks, where slides and glides do not step yet. The 3xx
// case therefore holds 428 through entry 7, then falls by 8 to 404, and the next step would give
// 396 but is held at the target 400. With 4x8F the wave moves 8 table entries a tick, and its peak
// of 30 agrees with 256 * 15 / 128. Speed 5 ends the row at 421, off the centre, so the next row
// swings around 421: 421 - 21 = 400, then 421 - 30 = 391.
const EffectCase kCases[] = {
    {"1xx stops at 113", {{120, 1, 0x1, 10}}, {120, 113, 113}, {}},
    {"2xx stops at 856", {{850, 1, 0x2, 10}}, {850, 856, 856}, {}},
    {"200 slides with the speed of an earlier 1xx",
     {{400, 1, 0x1, 4}, {0, 0, 0x2, 0}},
     {400, 396, 392, 388, 384, 380, 380, 384, 388},
     {}},
    {"3xx glides to the target and stays",
     {{428, 1, 0, 0}, {400, 0, 0x3, 0x08}},
     {428, 428, 428, 428, 428, 428, 428, 420, 412, 404, 400, 400},
     {}},
    {"300 after a downward glide toward a higher target jumps there",
     {{428, 1, 0, 0}, {400, 0, 0x3, 0x08}, {500, 0, 0x3, 0x00}},
     {428, 428, 428, 428, 428, 428, 428, 420, 412, 404, 400, 400, 400, 500, 500},
     {}},
    {"4xy swings around the period (depth 15)",
     {{400, 1, 0x4, 0x8F}, {0, 0, 0x4, 0x00}},
     {400, 400, 421, 430, 421, 400, 400, 379, 370, 379, 400},
     {}},
    {"4xy on the next row swings around the period the last step left",
     {{400, 1, 0x4, 0x8F}, {0, 0, 0x4, 0x00}},
     {400, 400, 421, 430, 421, 421, 421, 400, 391, 400},
     {},
     64,
     5},
    {"5xy glides on and slides the volume",
     {{428, 1, 0, 0}, {400, 0, 0x3, 0x04}, {0, 0, 0x5, 0x02}},
     {428, 428, 428, 428, 428, 428, 428, 424, 420, 416, 412, 408, 408, 404, 400, 400, 400},
     {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 62, 60, 58, 56}},
    {"6xy swings around the period the last step left and slides the volume",
     {{400, 1, 0x4, 0x8F}, {0, 0, 0x6, 0x20}},
     {400, 400, 421, 430, 421, 421, 421, 400, 391, 400},
     {40, 40, 40, 40, 40, 40, 42, 44, 46, 48},
     40,
     5},
    {"7xy swings the volume (depth 15)",
     {{400, 1, 0x7, 0x8F}, {0, 0, 0x7, 0x00}},
     {},
     {32, 32, 53, 62, 53, 32, 32, 11, 2, 11, 32},
     32},
    {"Axy with both nibbles slides up by x", {{400, 1, 0xA, 0x32}}, {}, {40, 43, 46, 49}, 40},
    {"A05 at volume 3 stops at 0", {{400, 1, 0xA, 0x05}}, {}, {3, 0, 0}, 3},
    {"A50 at volume 62 stops at 64", {{400, 1, 0xA, 0x50}}, {}, {62, 64, 64}, 62},
    {"EAy and EBy act once at the row tick; y = 0 repeats the last slide",
     {{400, 1, 0xE, 0xA4}, {0, 0, 0xE, 0xA0}, {0, 0, 0xE, 0xB3}, {0, 0, 0xE, 0xA0}},
     {},
     {44, 44, 48, 48, 45, 45, 42, 42},
     40,
     2},
    {"3xx toward a target never set does not glide (nor turn the shared slide speed)",
     {{428, 1, 0, 0}, {0, 0, 0x3, 0x03}, {0, 0, 0x2, 0x00}},
     {428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 431, 434, 437},
     {}},
    {"5xy toward a target never set slides the volume only",
     {{428, 1, 0, 0}, {0, 0, 0x2, 0x04}, {0, 0, 0x5, 0x02}},
     {428, 428, 428, 428, 428, 428, 428, 432, 436, 440, 444, 448, 448, 448, 448},
     {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 62, 60}},
    {"E1y and E2y slide once at the row tick",
     {{400, 1, 0xE, 0x13}, {0, 0, 0xE, 0x24}},
     {397, 397, 397, 397, 397, 397, 401, 401},
     {}},
};

TEST_F(EffectsTest, SteppingTickByTick) {
  for (const EffectCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder m;
    // The loop spans the whole sample, so the channel cannot run out of data while the ticks are
    // counted.
    m.Sample(1, 4000, c.sample_volume, 0, 4000);
    for (size_t row = 0; row < c.rows.size(); ++row) m.Cell(0, int(row), 0, c.rows[row]);
    // The Fxx goes into the builder's channel 1, which is Ch(2), because the cell of the channel
    // under test already holds its own effect.
    if (c.speed != 6) m.Effect(0, 0, 1, 0xF, c.speed);
    Play(m);
    const size_t ticks = std::max(c.period.size(), c.volume.size());
    std::vector<int> period, volume;
    for (size_t t = 0; t < ticks; ++t) {
      PlayerTick();
      period.push_back(Ch(1).period);
      volume.push_back(Ch(1).volume);
    }
    // An unchecked table is empty while the collected vector is not, so comparing them would fail.
    if (!c.period.empty()) {
      EXPECT_EQ(period, c.period);
    }
    if (!c.volume.empty()) {
      EXPECT_EQ(volume, c.volume);
    }
    OutputRelease();
    SongFree(Song);
  }
  output_ = loaded_ = false;
}

TEST_F(EffectsTest, SetSpeed) {
  // 00 is raised to 1 and 1F is the highest speed; 20 and above leave the starting speed of 6
  // alone.
  const std::pair<uint8_t, int> cases[] = {{0x00, 1}, {0x01, 1}, {0x1F, 31}, {0x20, 6}, {0xFF, 6}};
  for (auto [param, speed] : cases) {
    ModuleBuilder m;
    m.Effect(0, 0, 2, 0xF, param);
    Play(m);
    PlayerTick();
    EXPECT_EQ(Song.Speed, speed) << int(param);
    EXPECT_EQ(Song.TickCountdown, speed) << "the new speed counts for its own row";
    OutputRelease();
    SongFree(Song);
  }
  output_ = loaded_ = false;
}

TEST_F(EffectsTest, SampleOffsetStartsTheNoteThere) {
  ModuleBuilder m;
  m.Sample(1, 4000).Note(0, 0, 0, 428, 1, 0x9, 0x10).Effect(0, 1, 0, 0x9, 0x20);
  Play(m);
  // ProcessRow is called on its own because a full tick would also mix and move the position on.
  // The offset counts in units of 256 bytes: 10h * 256 = 4096.
  ProcessRow();
  EXPECT_EQ(Ch(1).position, 4096);
  EXPECT_EQ(Ch(1).active, 1);
  // A start of 100 shows that the jump is absolute: 20h gives 8192, not 8292.
  Ch(1).position = 100;
  ProcessRow();  // without a note the running sample jumps
  EXPECT_EQ(Ch(1).position, 8192);
}

TEST_F(EffectsTest, IgnoredEffectsChangeNothing) {
  const PackedCell ignored[] = {{0, 0, 0x0, 0x37}, {0, 0, 0x8, 0x80}, {0, 0, 0xE, 0x05},
                                {0, 0, 0xE, 0x31}, {0, 0, 0xE, 0x62}, {0, 0, 0xE, 0x93},
                                {0, 0, 0xE, 0xC1}, {0, 0, 0xE, 0xD2}, {0, 0, 0xE, 0xE3},
                                {0, 0, 0xE, 0xF4}};
  for (const PackedCell& cell : ignored) {
    SCOPED_TRACE(testing::Message() << std::hex << int(cell.effect) << int(cell.param));
    ModuleBuilder m;
    m.Sample(1, 4000, 50, 0, 4000).Note(0, 0, 0, 400, 1).Cell(0, 1, 0, cell);
    Play(m);
    // Twelve ticks at speed 6 are two rows: the note alone, then the ignored effect from its row
    // tick to its last tick.
    for (int t = 0; t < 12; ++t) {
      PlayerTick();
      // A failing ASSERT leaves the test at once, so the releases and the clearing of the flags
      // below are skipped.
      ASSERT_EQ(Ch(1).period, 400);
      ASSERT_EQ(Ch(1).volume, 50);
      ASSERT_EQ(Ch(1).active, 1);
    }
    // The row counter already points past the row being played, so 2 means that row 1 was neither
    // repeated nor held.
    EXPECT_EQ(SongRow(), 2);
    OutputRelease();
    SongFree(Song);
  }
  output_ = loaded_ = false;
}

TEST(VibratoSineTest, QuarterWaveAndSymmetry) {
  EXPECT_EQ(VibratoSine[0], 0);
  EXPECT_EQ(VibratoSine[1], 25);
  EXPECT_EQ(VibratoSine[16], 256);
  EXPECT_EQ(VibratoSine[48], -256);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(VibratoSine[i + 32], -VibratoSine[i]) << i;
  // Mirroring around entry 16 ties entries 17 to 32 to the first quarter, and the negation above
  // ties 32 to 63 to the first half.
  for (int i = 0; i <= 16; ++i) EXPECT_EQ(VibratoSine[16 + i], VibratoSine[16 - i]) << i;
}

}  // namespace
