// The ProTracker core's module reader (the tags real files carry, FLT8's
// halves, the 15-slot layout, a file cut short) and the core's own rules
// that libxmp does not show: the tick length from the tempo, F00, the
// song's end through a pattern loop, and where the channels sound.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "player/module_builder.h"
#include "protracker/protracker.h"

using testmod::ModuleBuilder;

namespace {

struct TagCase {
  const char* tag;
  int channels;  // 0: the 15-slot layout (4 channels); -1: not loaded
};

TEST(ProTrackerModule, TagsGiveTheChannels) {
  const TagCase cases[] = {
      {"M.K.", 4},  {"M!K!", 4}, {"M&K!", 4}, {"N.T.", 4},  {"FLT4", 4},
      {"FLT8", 8},  {"EXO8", 8}, {"CD81", 8}, {"OKTA", 8},  {"OCTA", 8},
      {"CD61", 6},  {"6CHN", 6}, {"1CHN", 1}, {"12CH", 12}, {"32CH", 32},
      {"16CN", 16}, {"TDZ3", 3}, {"WHAT", 0}, {"33CH", -1}, {"0CHN", -1},
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.tag);
    const int width = c.channels > 0 ? c.channels : 4;
    const bool halves = std::string(c.tag) == "FLT8" || std::string(c.tag) == "EXO8";
    ModuleBuilder m(halves ? 4 : width, c.tag, c.channels == 0);
    m.Sample(1, 100);
    if (halves) m.Orders({0, 1}, 1);  // the two halves of pattern 0
    const std::vector<uint8_t> bytes = m.Bytes();
    protracker::Module module;
    std::string error;
    const bool loaded = protracker::LoadModule(bytes.data(), bytes.size(), module, error);
    if (c.channels < 0) {
      EXPECT_FALSE(loaded);
      EXPECT_FALSE(error.empty());
      continue;
    }
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(module.channels, width);
    EXPECT_EQ(module.slots, c.channels == 0 ? 15 : 31);
    EXPECT_EQ(module.samples[0].length_words, 100);
    EXPECT_EQ(module.bytes_read, bytes.size());
  }
}

TEST(ProTrackerModule, Flt8StoresEachPatternAsTwoHalves) {
  // Two four-channel halves in the file make one eight-channel pattern.
  ModuleBuilder m(4, "FLT8");
  m.Orders({0});
  m.Sample(1, 100).Note(0, 5, 1, 428, 1).Note(1, 5, 1, 214, 1, 0xC, 0x20);
  const std::vector<uint8_t> bytes = m.Bytes();
  protracker::Module module;
  std::string error;
  ASSERT_TRUE(protracker::LoadModule(bytes.data(), bytes.size(), module, error)) << error;
  EXPECT_EQ(module.pattern_count, 1);
  EXPECT_EQ(module.At(0, 5, 1).period, 428);
  EXPECT_EQ(module.At(0, 5, 5).period, 214);
  EXPECT_EQ(module.At(0, 5, 5).command, 0xC);
}

TEST(ProTrackerModule, ALastSampleCutShortPlaysWhatIsThere) {
  ModuleBuilder m;
  m.Sample(1, 100).Sample(2, 1000, 64, 200, 800).Note(0, 0, 0, 428, 2);
  std::vector<uint8_t> bytes = m.Bytes();
  bytes.resize(bytes.size() - 1200 - 1);  // 799.5 of sample 2's 1000 words
  protracker::Module module;
  std::string error;
  ASSERT_TRUE(protracker::LoadModule(bytes.data(), bytes.size(), module, error)) << error;
  const protracker::Sample& s = module.samples[1];
  EXPECT_EQ(s.stored_words, 1000);
  EXPECT_EQ(s.length_words, 399);
  EXPECT_EQ(s.loop_start_words, 200);
  EXPECT_EQ(s.loop_length_words, 199) << "the loop ends where the data ends";
  EXPECT_EQ(module.memory[s.offset + 797], int8_t(797 * 7 + 2)) << "the bytes are the file's";

  protracker::Player player;
  ASSERT_TRUE(player.Load(bytes.data(), bytes.size(), error)) << error;
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);
  for (int t = 0; t < 50; ++t) player.Step(sound.data());
  EXPECT_TRUE(player.Channel(0).active) << "it loops in what there is";

  bytes.resize(1084 + 500);  // inside the pattern
  EXPECT_FALSE(protracker::LoadModule(bytes.data(), bytes.size(), module, error));
  EXPECT_EQ(error, "the file ends inside the patterns");
}

TEST(ProTrackerModule, FifteenSlotLayout) {
  ModuleBuilder m(4, "", true);
  m.Orders({1, 0}).Sample(15, 10).Note(1, 3, 2, 214, 15);
  const std::vector<uint8_t> bytes = m.Bytes();
  protracker::Module module;
  std::string error;
  ASSERT_TRUE(protracker::LoadModule(bytes.data(), bytes.size(), module, error)) << error;
  EXPECT_EQ(module.song_length, 2);
  EXPECT_EQ(module.orders[0], 1);
  EXPECT_EQ(module.At(1, 3, 2).period, 214);
  EXPECT_EQ(module.At(1, 3, 2).sample, 15);
  EXPECT_EQ(module.samples[14].length_words, 10);
}

// Ticks until the song ends, and the frames they made.
std::pair<int, size_t> PlayToEnd(protracker::Player& player) {
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);
  int ticks = 0;
  size_t frames = 0;
  while (size_t n = player.Step(sound.data())) {
    ++ticks;
    frames += n;
    if (ticks > 100000) break;
  }
  return {ticks, frames};
}

void Load(protracker::Player& player, const ModuleBuilder& m, uint32_t rate = 44100) {
  std::string error;
  const std::vector<uint8_t> bytes = m.Bytes();
  EXPECT_TRUE(player.Load(bytes.data(), bytes.size(), error)) << error;
  player.SetRate(rate);
}

TEST(ProTrackerCore, TheTempoSetsTheTickLengthFromTheNextTickOn) {
  // Tempo 125: the CIA timer loaded with 1773447 div 125 = 14187 counts
  // down through 0, so a tick is 14188 counts of its 709379 Hz clock,
  // 882.02 frames at 44100 Hz; a pattern of 64 rows at speed 6 is 384 ticks.
  EXPECT_EQ(protracker::TickCounts(125), 14188u);
  EXPECT_EQ(protracker::TickCounts(32), 55421u);
  protracker::Player plain;
  Load(plain, ModuleBuilder());
  const auto [ticks, frames] = PlayToEnd(plain);
  EXPECT_EQ(ticks, 384);
  EXPECT_EQ(frames, size_t(384 * 44100.0 * 14188 / 709379));

  ModuleBuilder fast;
  fast.Effect(0, 0, 0, 0xF, 250);
  protracker::Player player;
  Load(player, fast);
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);
  EXPECT_EQ(player.Step(sound.data()), 882u) << "the tick that reads F250 plays at 125";
  EXPECT_EQ(player.tempo(), 125);
  EXPECT_NEAR(double(player.Step(sound.data())), 44100.0 * 7094 / 709379, 1.0);
  EXPECT_EQ(player.tempo(), 250);
}

TEST(ProTrackerCore, TheSongEndsAtF00OrARowPlayedBeforeButNotInsideALoop) {
  ModuleBuilder stop;
  stop.Effect(0, 3, 1, 0xF, 0x00);
  protracker::Player stopped;
  Load(stopped, stop);
  EXPECT_EQ(PlayToEnd(stopped).first, 3 * 6 + 1) << "the tick that reads F00 is the last";

  // Rows 0 to 2 play three times (E62 on row 2), then row 3 jumps back to 0.
  ModuleBuilder loop;
  loop.Effect(0, 2, 0, 0xE, 0x62).Effect(0, 3, 1, 0xB, 0x00);
  protracker::Player looped;
  Load(looped, loop);
  EXPECT_EQ(PlayToEnd(looped).first, (3 * 3 + 1) * 6);
  EXPECT_TRUE(looped.ended());
  looped.Restart();
  EXPECT_FALSE(looped.ended());
  EXPECT_EQ(PlayToEnd(looped).first, (3 * 3 + 1) * 6) << "Restart plays it again";

  // A break out of a loop and a jump back into it: rows 0-3 (D00 on row 3),
  // order 1's row 0 (B00 and D04: back to order 0's row 4), rows 4-5 (E61:
  // to row 0 once), rows 0-3 and order 1's row 0 again (in the loop, no
  // return), rows 4-10 (B00: back to row 0, the end).
  ModuleBuilder broken;
  broken.Orders({0, 1});
  broken.Effect(0, 0, 0, 0xE, 0x60).Effect(0, 3, 1, 0xD, 0x00).Effect(0, 5, 0, 0xE, 0x61);
  broken.Effect(0, 10, 0, 0xB, 0x00).Effect(1, 0, 0, 0xB, 0x00).Effect(1, 0, 1, 0xD, 0x04);
  protracker::Player through;
  Load(through, broken);
  EXPECT_EQ(PlayToEnd(through).first, (4 + 1 + 2 + 4 + 1 + 7) * 6);
}

// The core's channel 1 after each tick, with the row the tick played.
struct RowTick {
  int row;
  protracker::ChannelView view;
};

std::vector<RowTick> RowTicks(const ModuleBuilder& m, bool strict = false) {
  protracker::Player player;
  player.SetStrict(strict);
  Load(player, m);
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);  // the voices move as they sound
  std::vector<RowTick> ticks;
  int row = 0;
  while (ticks.size() < 2000) {
    if (player.next_tick_reads_row()) row = player.row();
    if (player.Step(sound.data()) == 0) break;
    ticks.push_back({row, player.Channel(0)});
  }
  return ticks;
}

// Tick `tick` of the first pass over a row.
protracker::ChannelView At(const std::vector<RowTick>& ticks, int row, int tick = 0) {
  for (size_t i = 0; i < ticks.size(); ++i)
    if (ticks[i].row == row) return ticks[std::min(i + size_t(tick), ticks.size() - 1)].view;
  ADD_FAILURE() << "row " << row << " not played";
  return {};
}

TEST(ProTrackerCore, TheVoicePlaysBlocksAsPaulaDoes) {
  // Sample 1 loops 8 words from word 8; 2 and 3 are one-shots (2 of 16
  // words, over within a tick; 3 of 4000 bytes, 0.48 s at C-2), 4 is an
  // empty slot (its loop length 0 in the file).
  ModuleBuilder base;
  base.Sample(1, 16, 48, 8, 8).Sample(2, 16, 64).Sample(3, 2000, 64);

  {
    SCOPED_TRACE("a looped sample's number after a one-shot has ended");
    ModuleBuilder m = base;
    m.Note(0, 0, 0, 428, 2).Note(0, 2, 0, 0, 1).Effect(0, 4, 0, 0xB, 0x00);
    const auto t = RowTicks(m);
    EXPECT_FALSE(At(t, 1).active) << "the one-shot has ended on its silent word";
    EXPECT_TRUE(At(t, 2, 1).active) << "the loop comes in at the word's end";
    EXPECT_EQ(At(t, 2, 1).sample, 1);
  }
  {
    SCOPED_TRACE("9xx past a looped sample's end: one word, then the loop");
    ModuleBuilder m = base;
    m.Note(0, 0, 0, 428, 1, 0x9, 0x01).Effect(0, 2, 0, 0xB, 0x00);
    const auto t = RowTicks(m);
    EXPECT_TRUE(At(t, 0, 1).active);
    EXPECT_GE(At(t, 0, 1).position, 16u) << "in the loop";
  }
  {
    SCOPED_TRACE("a sample's number after a note with an empty slot");
    ModuleBuilder m = base;
    m.Note(0, 0, 0, 428, 4).Note(0, 1, 0, 0, 1).Effect(0, 3, 0, 0xB, 0x00);
    const auto t = RowTicks(m);
    EXPECT_FALSE(At(t, 0, 3).active);
    EXPECT_TRUE(At(t, 1, 1).active) << "swapped in at once";
  }
  {
    SCOPED_TRACE("a one-shot's number while a looped sample plays: once through");
    ModuleBuilder m = base;
    m.Note(0, 0, 0, 428, 1).Note(0, 1, 0, 0, 3).Effect(0, 8, 0, 0xB, 0x00);
    const auto t = RowTicks(m);
    EXPECT_EQ(At(t, 1, 2).sample, 3);
    EXPECT_TRUE(At(t, 4).active);
    EXPECT_FALSE(At(t, 6).active);
  }
  {
    SCOPED_TRACE("a one-shot's number after a one-shot has ended: silence");
    ModuleBuilder m = base;
    m.Note(0, 0, 0, 428, 2).Note(0, 2, 0, 0, 3).Effect(0, 4, 0, 0xB, 0x00);
    const auto t = RowTicks(m);
    EXPECT_FALSE(At(t, 2, 3).active);
    EXPECT_FALSE(At(t, 3).active);
  }
  {
    SCOPED_TRACE("period 0 (a note above ProTracker's table) plays as 65536");
    ModuleBuilder m = base;
    m.Note(0, 0, 0, 100, 3).Effect(0, 4, 0, 0xB, 0x00);
    const auto t = RowTicks(m, true);
    EXPECT_EQ(At(t, 0).period, 0);
    // 3546895 / 65536 = 54.1 bytes a second: 25 whole bytes in 24 ticks.
    EXPECT_EQ(At(t, 4).position - At(t, 0).position, 25u);
  }
}

TEST(ProTrackerCore, RowRulesKeptFromProTrackersOwnOutput) {
  ModuleBuilder base;
  base.Sample(1, 800, 48, 0, 800);
  base.Sample(15, testmod::SampleSpec{800, 48, 0, 800, 15, {}});  // fine-tune -1
  base.Sample(16, testmod::SampleSpec{32, 64, 0, 32, 7, {}});     // fine-tune 7
  {
    SCOPED_TRACE("3xx with another sample's number: the old one plays on, at the new fine-tune");
    ModuleBuilder m = base;
    m.Note(0, 0, 0, 428, 1).Note(0, 1, 0, 428, 16, 0x3, 0xFF).Effect(0, 3, 0, 0xB, 0x00);
    const auto t = RowTicks(m);
    EXPECT_EQ(At(t, 1, 0).sample, 1);
    EXPECT_FALSE(At(t, 1, 0).started);
    EXPECT_EQ(At(t, 1, 0).position, At(t, 0, 5).position + 166) << "not started again";
    EXPECT_EQ(At(t, 1, 1).period, 407) << "C-2 of fine-tune 7";
    // Sample 1's block of 1600 bytes ends within row 1's tick 3: 994 bytes
    // at period 428 on row 0 and 166 on row 1's tick 0, then 174 a tick.
    EXPECT_EQ(At(t, 1, 3).sample, 1);
    EXPECT_EQ(At(t, 1, 4).sample, 16);
    EXPECT_FALSE(At(t, 1, 4).started);
  }
  {
    SCOPED_TRACE("the arpeggio past the last fine-tune row reads what follows the table");
    ModuleBuilder m = base;
    m.Note(0, 0, 0, 113, 15, 0x0, 0x0F).Effect(0, 1, 0, 0xB, 0x00);
    const auto t = RowTicks(m);
    EXPECT_EQ(At(t, 0, 0).period, 114) << "B-3 of fine-tune -1";
    EXPECT_EQ(At(t, 0, 2).period, 12851) << "the 14th word after the table";
  }
  {
    SCOPED_TRACE("a note delayed past the row takes its period on the next row without one");
    ModuleBuilder m = base;
    m.Note(0, 0, 0, 428, 1).Note(0, 1, 0, 339, 1, 0xE, 0xDF).Note(0, 2, 0, 0, 0, 0xC, 0x40);
    m.Note(0, 3, 0, 285, 1, 0xE, 0xDF).Note(0, 4, 0, 214, 1, 0xE, 0xDF);
    m.Effect(0, 5, 0, 0xB, 0x00);
    const auto t = RowTicks(m);
    EXPECT_EQ(At(t, 1, 5).period, 428) << "the delayed note never starts";
    EXPECT_EQ(At(t, 2, 0).period, 339) << "its period on the next row's first tick";
    EXPECT_FALSE(At(t, 2, 0).started);
    EXPECT_EQ(At(t, 4, 0).period, 339) << "not when the next row has a note of its own";
  }
}

TEST(ProTrackerCore, ChannelsSoundLeftRightRightLeftAtTheirPitch) {
  // A square wave of 32 bytes at period 428: 3546895 / 428 / 32 = 259 Hz.
  testmod::SampleSpec square;
  square.length_words = 16;
  square.loop_length_words = 16;
  for (int i = 0; i < 32; ++i) square.data.push_back(int8_t(i < 16 ? 100 : -100));
  ModuleBuilder m;
  m.Sample(1, square).Note(0, 0, 0, 428, 1).Note(0, 0, 2, 428, 1, 0xC, 0x20);
  protracker::Player player;
  Load(player, m, 48000);
  std::vector<int16_t> sound(48000 * 2);
  ASSERT_EQ(player.Render(sound.data(), 48000), 48000u);
  double left = 0, right = 0;
  int crossings = 0;
  for (size_t f = 1; f < 48000; ++f) {
    left += std::abs(sound[2 * f]);
    right += std::abs(sound[2 * f + 1]);
    if ((sound[2 * f] >= 0) != (sound[2 * f - 2] >= 0)) ++crossings;
  }
  EXPECT_NEAR(right / left, 0.5, 0.01) << "channel 3 plays right at half the volume";
  EXPECT_NEAR(crossings / 2.0, 3546895.0 / 428 / 32, 2.0);
}

}  // namespace

TEST(ProTrackerCore, AJumpPlaysTheOrderFromThereAndPlayingOnGoesPastTheEnd) {
  // Three orders of one empty pattern each at speed 6, tempo 64 from row 0.
  ModuleBuilder m;
  m.Orders({0, 1, 2}).Effect(0, 0, 0, 0xF, 64);
  protracker::Player player;
  Load(player, m);
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);

  // A jump to order 2 at the song's speed and tempo there, with orders 0
  // and 1 played: order 2's 64 rows, then the song comes back to order 0.
  std::vector<bool> played(128 * 64, false);
  for (int i = 0; i < 2 * 64; ++i) played[size_t(i)] = true;
  player.Seek(2, 0, 6, 64, played);
  EXPECT_NEAR(double(player.Step(sound.data())), 44100.0 * (1773447 / 64) / 709379, 1.0);
  EXPECT_EQ(player.order(), 2);
  EXPECT_EQ(PlayToEnd(player).first, 64 * 6 - 1);
  EXPECT_TRUE(player.ended());
  EXPECT_EQ(player.order(), 0);

  // On past the end: from where the song goes, every row new again.
  player.PlayOn();
  EXPECT_FALSE(player.ended());
  EXPECT_EQ(PlayToEnd(player).first, 3 * 64 * 6);

  // A tick without its sound keeps the song's time: the same ticks and frames.
  protracker::Player silent;
  Load(silent, m);
  player.Restart();
  int ticks = 0;
  size_t frames = 0;
  while (size_t n = silent.Step(nullptr)) {
    ++ticks;
    frames += n;
  }
  EXPECT_EQ(std::make_pair(ticks, frames), PlayToEnd(player));
}

TEST(ProTrackerCore, StartedNamesTheTicksThatStartAVoice) {
  // A note with E93: started at ticks 0 and 3 of its row, not in between.
  ModuleBuilder m;
  m.Sample(1, 400).Note(0, 0, 1, 428, 1).Effect(0, 0, 1, 0xE, 0x93);
  protracker::Player player;
  Load(player, m);
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);
  std::vector<bool> started;
  for (int t = 0; t < 7; ++t) {
    player.Step(sound.data());
    started.push_back(player.Channel(1).started);
  }
  EXPECT_EQ(started, (std::vector<bool>{true, false, false, true, false, false, false}));
}

namespace {

struct OriginCase {
  const char* what;
  const char* tag;
  int channels;
  uint16_t period;  // of the one note
  uint8_t effect;   // with it
  const char* tracker;
  bool protracker;
};

TEST(ProTrackerOrigin, TheTagTheChannelsTheNotesAndThe8xxTellTheTracker) {
  const OriginCase cases[] = {
      {"ProTracker's tag and notes", "M.K.", 4, 428, 0x0, "ProTracker", true},
      {"NoiseTracker", "N.T.", 4, 428, 0x0, "NoiseTracker", true},
      {"a note above B-3", "M.K.", 4, 107, 0x0, "a PC tracker (with M.K.'s layout)", false},
      {"a note below C-1", "M.K.", 4, 1712, 0x0, "a PC tracker (with M.K.'s layout)", false},
      {"8xx", "M.K.", 4, 428, 0x8, "a PC tracker (with M.K.'s layout)", false},
      {"E8x alone (a demo's sync mark)", "M.K.", 4, 428, 0xE, "ProTracker", true},
      {"six channels", "6CHN", 6, 428, 0x0, "FastTracker", false},
      {"twelve channels", "12CH", 12, 428, 0x0, "FastTracker 2", false},
      {"Startrekker's eight", "CD81", 8, 428, 0x0, "Oktalyzer or Octalyser", false},
  };
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleBuilder m(c.channels, c.tag);
    m.Sample(1, 100).Note(0, 0, 0, c.period, 1, c.effect, c.effect == 0xE ? 0x84 : 0x40);
    const std::vector<uint8_t> bytes = m.Bytes();
    protracker::Player player;
    std::string error;
    ASSERT_TRUE(player.Load(bytes.data(), bytes.size(), error)) << error;
    EXPECT_EQ(player.origin().tracker, c.tracker);
    EXPECT_EQ(player.origin().protracker, c.protracker);
    EXPECT_EQ(player.pc_rules(), !c.protracker);
  }
}

// The sound of channel 1 alone, summed over a second: left and right.
std::pair<double, double> Sides(const ModuleBuilder& m, bool strict, int separation = 100) {
  protracker::Player player;
  player.SetStrict(strict);
  player.SetSeparation(separation);
  Load(player, m);
  std::vector<int16_t> sound(44100 * 2);
  player.Render(sound.data(), 44100);
  double left = 0, right = 0;
  for (size_t f = 0; f < 44100; ++f) {
    left += std::abs(sound[2 * f]);
    right += std::abs(sound[2 * f + 1]);
  }
  return {left, right};
}

TEST(ProTrackerOrigin, APcTrackersModulePlaysItsHighNotesAndItsPanning) {
  ModuleBuilder m;
  m.Sample(1, 800, 64, 0, 800);
  m.Note(0, 0, 0, 107, 1).Note(0, 1, 0, 0, 0, 0x1, 0x20).Note(0, 2, 0, 1712, 1);
  m.Effect(0, 3, 0, 0x8, 0x80).Effect(0, 4, 0, 0xB, 0x00);
  const auto wide = RowTicks(m);
  EXPECT_EQ(At(wide, 0).period, 107) << "C-4";
  EXPECT_EQ(At(wide, 1, 5).period, 7) << "1xx slides past 113, to the table's end (B-7)";
  EXPECT_EQ(At(wide, 2).period, 1712) << "C-0";
  const auto strict = RowTicks(m, true);
  EXPECT_EQ(At(strict, 0).period, 0) << "ProTracker has no C-4";
  EXPECT_EQ(At(strict, 2).period, 856) << "nor C-0: its longest note";

  // Channel 1 is the Amiga's left; 880 puts it in the middle, E8F right.
  ModuleBuilder pan;
  pan.Sample(1, 800, 64, 0, 800).Note(0, 0, 0, 428, 1, 0x8, 0x80);
  const auto [l, r] = Sides(pan, false);
  EXPECT_NEAR(r / l, 1.0, 0.02);
  const auto [sl, sr] = Sides(pan, true);
  EXPECT_EQ(sr, 0.0) << "ProTracker's rules: 8xx pans nothing";
  EXPECT_GT(sl, 0.0);
  ModuleBuilder fine;
  fine.Sample(1, 800, 64, 0, 800).Note(0, 0, 0, 428, 1, 0x8, 0x00).Note(0, 1, 0, 0, 0, 0xE, 0x8F);
  fine.Effect(0, 63, 1, 0x8, 0x00);  // the 8xx that makes it a PC tracker's module
  protracker::Player player;
  Load(player, fine);
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);
  for (int t = 0; t < 12; ++t) player.Step(sound.data());
  const size_t n = player.Step(sound.data());
  for (size_t f = 0; f < n; ++f) EXPECT_EQ(sound[2 * f], 0) << "E8F: all right";
}

TEST(ProTrackerOrigin, TheSeparationNarrowsTheSidesToMono) {
  ModuleBuilder m;
  m.Sample(1, 800, 64, 0, 800).Note(0, 0, 0, 428, 1);  // channel 1: the left
  const auto [l100, r100] = Sides(m, false, 100);
  EXPECT_EQ(r100, 0.0);
  const auto [l50, r50] = Sides(m, false, 50);
  EXPECT_NEAR(r50 / l50, 25.0 / 75.0, 0.01);
  const auto [l0, r0] = Sides(m, false, 0);
  EXPECT_EQ(l0, r0);
  EXPECT_NEAR(l0 / l100, 0.5, 0.01);
}

}  // namespace
