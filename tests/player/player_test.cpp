// The player core: the tick structure, the song position and its changes,
// note set-up, and the UltraSound voice update.
#include <gtest/gtest.h>

#include "machine/ports.h"
#include "player_fixture.h"
#include "sound/gus_driver.h"

using testmod::ModuleBuilder;

namespace {

class PlayerTest : public PlayerFixture {
 protected:
  static std::pair<int, int> Position() { return {SongOrder(), SongRow()}; }
};

// A row tick reads its row and moves the position on, so SongRow names the row to be read next. At
// speed 6, five slide ticks lie between two row ticks.
TEST_F(PlayerTest, RowTicksComeEverySpeedTicks) {
  // A slide up shows which ticks run the per-tick handlers.
  ModuleBuilder m;
  m.Sample(1, 1000).Note(0, 0, 0, 400, 1, 0x1, 1).Effect(0, 1, 0, 0x1, 1);
  Play(m);
  EXPECT_EQ(Position(), std::make_pair(0, 0));
  const int want_row[] = {1, 1, 1, 1, 1, 1, 2, 2};
  // Tick 1 sets 400 and ticks 2 to 6 each take 1 off, down to 395; tick 7 reads row 1 without
  // sliding, and tick 8 gives 394.
  const int want_period[] = {400, 399, 398, 397, 396, 395, 395, 394};
  for (int t = 0; t < 8; ++t) {
    Ticks(1);
    EXPECT_EQ(SongRow(), want_row[t]) << "tick " << t + 1;
    EXPECT_EQ(Ch(1).period, want_period[t]) << "tick " << t + 1;
  }
}

TEST_F(PlayerTest, SpeedZeroMakesEveryTickARowTick) {
  ModuleBuilder m;
  m.Sample(1, 1000).Note(0, 0, 0, 400, 1, 0xF, 0x00);
  for (int row = 0; row < 4; ++row) m.Effect(0, row, 1, 0x1, 5);
  // This must follow the loop, which also wrote row 0 of this channel: a later Cell replaces the
  // earlier one, so in the other order the note would be lost.
  m.Note(0, 0, 1, 300, 1, 0x1, 5);
  Play(m);
  for (int t = 1; t <= 4; ++t) {
    Ticks(1);
    EXPECT_EQ(Song.Speed, 1);
    EXPECT_EQ(SongRow(), t);
    EXPECT_EQ(Ch(2).period, 300) << "no per-tick slide ran";
  }
}

TEST_F(PlayerTest, SongWrapsFromTheLastRowOfTheLastOrder) {
  ModuleBuilder m;
  m.Orders({0, 1}).Effect(0, 0, 0, 0xF, 1);
  Play(m);
  Ticks(64);
  EXPECT_EQ(Position(), std::make_pair(1, 0));
  Ticks(63);
  EXPECT_EQ(Position(), std::make_pair(1, 63));
  Ticks(1);
  EXPECT_EQ(Position(), std::make_pair(0, 0));
  EXPECT_EQ(Song.PatternBase, 0);
}

struct ChangeCase {
  const char* what;
  uint8_t effect, param;
  int channel;
  int order, row;  // the position after the row tick
};

TEST_F(PlayerTest, PositionJumpsAndPatternBreaks) {
  const ChangeCase cases[] = {
      {"jump to order 2", 0xB, 2, 0, 2, 0},
      {"jump past the song", 0xB, 3, 0, 0, 0},
      {"break to row 32", 0xD, 0x32, 0, 2, 32},
      {"break to row 15", 0xD, 0x0F, 0, 2, 15},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleBuilder m;
    m.Orders({0, 1, 2}).Effect(1, 5, c.channel, c.effect, c.param).Effect(0, 0, 3, 0xF, 1);
    Play(m);
    // 64 ticks play order 0, and 6 more read rows 0 to 5 of order 1, where the command is. A
    // break's digits are decimal tens and units: 0x32 is 32, 0x0F is 0 * 10 + 15.
    Ticks(64 + 6);
    EXPECT_EQ(Position(), std::make_pair(c.order, c.row));
    EXPECT_EQ(Song.PatternBase, Song.Orders[c.order] * 4);
    // Play loads a new module on each pass, so this one is freed here; TearDown compares the heap
    // with SetUp's block count.
    OutputRelease();
    SongFree(Song);
  }
  // The last pass has already released both; with the flags still set, TearDown would release them
  // again.
  output_ = loaded_ = false;
}

TEST_F(PlayerTest, OfAJumpAndABreakOnOneRowTheHigherChannelWins) {
  ModuleBuilder m;
  m.Orders({0, 1, 2}).Effect(0, 0, 0, 0xB, 2).Effect(0, 0, 2, 0xD, 0x10);
  Play(m);
  Ticks(1);
  // The break replaces the jump's target: order 1, which comes next, instead of 2, and row 10 from
  // 0x10.
  EXPECT_EQ(Position(), std::make_pair(1, 10));
}

TEST_F(PlayerTest, BreakBeyondThePatternReadsAnEmptyRowThenMovesOn) {
  ModuleBuilder m;
  m.Orders({0, 1, 2}).Sample(1, 1000).Note(0, 0, 0, 400, 1, 0xD, 0x70);
  Play(m);
  Ticks(1);
  EXPECT_EQ(Position(), std::make_pair(1, 70));
  Ticks(6);  // the row tick at row 70: nothing in any channel
  EXPECT_EQ(Position(), std::make_pair(2, 0));
  EXPECT_EQ(Ch(1).effect, 0);
  EXPECT_EQ(Ch(1).period, 400);
  EXPECT_EQ(Ch(1).volume, 64);
}

TEST_F(PlayerTest, NoteSetUp) {
  ModuleBuilder m;
  m.Sample(1, 3000, 50, 100, 200).Sample(2, 2000, 20);
  m.Note(0, 0, 0, 428, 1);             // a note: position from 0
  m.Note(0, 1, 0, 0, 2);               // a sample alone: switched under the position
  m.Cell(0, 2, 0, {0, 0, 0xC, 10});    // a volume alone
  m.Cell(0, 3, 0, {0, 0, 0x0, 0});     // nothing: the volume stays
  m.Note(0, 4, 0, 300, 0, 0x3, 0x10);  // tone portamento: neither period nor position
  m.Note(0, 5, 0, 500, 1, 0x9, 0x02);  // sample offset: the note starts at 512
  Play(m);

  // One call reads one row, so the checks see what the row itself does, with no slide ticks in
  // between.
  ProcessRow();
  EXPECT_EQ(Ch(1).active, 1);
  EXPECT_EQ(Ch(1).period, 428);
  EXPECT_EQ(Ch(1).position, 0);
  EXPECT_EQ(Ch(1).volume, 50);
  EXPECT_EQ(Ch(1).looped, 1);
  EXPECT_EQ(Ch(1).loop_start, 200);
  // The header counts words, the channel bytes: the loop ends at (100 + 200) * 2 = 600, well
  // before the sample's 6000 bytes.
  EXPECT_EQ(Ch(1).end, 600);
  Ch(1).position = 1234;

  ProcessRow();
  EXPECT_EQ(Ch(1).sample, 2);
  EXPECT_EQ(Ch(1).volume, 20);
  EXPECT_EQ(Ch(1).looped, 0);
  EXPECT_EQ(Ch(1).end, 4000);
  EXPECT_EQ(Ch(1).data, Song.Samples[1].data);
  EXPECT_EQ(Ch(1).position, 1234);
  EXPECT_EQ(Ch(1).period, 428);

  ProcessRow();
  EXPECT_EQ(Ch(1).volume, 10);
  ProcessRow();
  EXPECT_EQ(Ch(1).volume, 10);

  ProcessRow();
  EXPECT_EQ(Ch(1).period, 428);
  EXPECT_EQ(Ch(1).position, 1234);
  EXPECT_EQ(Ch(1).target, 300);

  ProcessRow();
  EXPECT_EQ(Ch(1).period, 500);
  EXPECT_EQ(Ch(1).position, 512);
  EXPECT_EQ(Ch(1).fraction, 0);
}

TEST_F(PlayerTest, TonePortamentoWithVolumeSlideGlidesToANewNote) {
  // The show started such a note at once; here it glides like 3xx.
  ModuleBuilder m;
  m.Sample(1, 1000, 40).Note(0, 0, 0, 428, 1, 0x2, 0x08).Note(0, 1, 0, 400, 0, 0x5, 0x10);
  Play(m);
  Ticks(6);
  EXPECT_EQ(Ch(1).period, 468);
  Ticks(1);
  EXPECT_EQ(Ch(1).period, 468) << "the note did not restart";
  EXPECT_EQ(Ch(1).target, 400);
  // The 8 comes from row 0's 208, since the 0x10 of 5xy is a volume slide; it is negative because
  // 468 must come down to 400. Two ticks then give 468 - 16 = 452 and volume 40 + 2.
  EXPECT_EQ(Ch(1).slide_speed, -8);
  Ticks(2);
  EXPECT_EQ(Ch(1).period, 452);
  EXPECT_EQ(Ch(1).volume, 42);
}

TEST_F(PlayerTest, UltraSoundTickSendsOnlyWhatChanged) {
  ModuleBuilder m;
  m.Sample(1, 1000, 40).Note(0, 0, 0, 428, 1);
  Play(m);
  // Set only after Play, so that the output is set up for the Sound Blaster, and put back below
  // before TearDown calls OutputRelease.
  Device = kDeviceUltraSound;
  GusFrequencyConstant = 83116;

  machine::PortLogStart();
  Ticks(1);
  machine::PortLogStop();
  const uint64_t first = machine::PortLogSize();
  EXPECT_EQ(Ch(1).active, 0) << "the note start was sent";
  EXPECT_EQ(Ch(1).sent_period, 428);
  EXPECT_EQ(Ch(1).sent_volume, 40);
  EXPECT_EQ(Ch(1).sent_sample, 1);

  machine::PortLogStart();
  Ticks(1);
  machine::PortLogStop();
  ASSERT_LT(machine::PortLogSize(), first);
  ASSERT_EQ(machine::PortLogSize(), 4u);
  for (uint64_t i = 0; i < 4; ++i) {
    const machine::PortLogEntry& e = machine::PortLogData()[i];
    EXPECT_TRUE(e.write);
    EXPECT_EQ(e.port, GusPorts.voice_select);
    EXPECT_EQ(e.value, i);
  }
  Device = kDeviceSoundBlaster;
}

TEST_F(PlayerTest, SongJumpTakesTheSpeedInForceThere) {
  // Orders 0, 1, 2 play patterns 2, 0, 1; set-speed commands at pattern 0
  // row 5 (4), pattern 1 row 0 (40: a tempo, ignored) and pattern 1 row 3
  // (0: counts as 1).
  ModuleBuilder m;
  m.Orders({2, 0, 1}).Effect(0, 5, 0, 0xF, 4).Effect(1, 0, 0, 0xF, 40).Effect(1, 3, 0, 0xF, 0);
  Play(m);
  struct Case {
    uint8_t order, row, speed;
  };
  // The speed expected is the one on arrival, before the row is read: 1:5 still has the initial 6,
  // while 1:6 has the 4 that row 5 set.
  const Case cases[] = {{0, 0, 6}, {1, 5, 6}, {1, 6, 4}, {2, 3, 4}, {2, 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.order) << ":" << int(c.row));
    SongJump(c.order, c.row);
    EXPECT_EQ(Song.Speed, c.speed);
    EXPECT_EQ(Position(), std::make_pair(int(c.order), int(c.row)));
    EXPECT_EQ(Song.PatternBase, Song.Orders[c.order] * Song.ChannelCount);
    // The next tick is the row tick of the new row.
    Ticks(1);
    EXPECT_EQ(Position(), std::make_pair(int(c.order), c.row + 1));
    // Compared with Song.Speed, not c.speed, because this tick may read a set-speed command: at
    // 1:5 the speed goes from 6 to 4.
    EXPECT_EQ(Song.TickCountdown, Song.Speed);
  }
}

}  // namespace
