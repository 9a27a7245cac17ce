// The loader: tags and layouts, the sample header conversion, levels, the
// effect codes of the unpacked cells, load errors and untrusted input, and
// the release of everything it allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "player/module_image.h"
#include "player_fixture.h"

using testmod::ModuleBuilder;

namespace {

class LoaderTest : public PlayerFixture {};

struct TagCase {
  const char* tag;
  bool old_layout;  // write the 15-slot layout with no tag
  int channels;     // channels the file's patterns hold
  int want_channels;
  int want_samples;
};

TEST_F(LoaderTest, TagsGiveChannelsSlotsAndLayout) {
  const TagCase cases[] = {
      {"M.K.", false, 4, 4, 31},
      {"FLT4", false, 4, 4, 31},
      {"6CHN", false, 6, 6, 31},
      {"12CH", false, 12, 12, 31},
      {" 8CH", false, 8, 8, 31},
      // 0CHN and a "CH" tag that is not a number: 15 slots, the order list
      // still at 950 and the patterns still from 1084.
      {"0CHN", false, 4, 4, 15},
      {"ABCH", false, 4, 4, 15},
      // No tag at all: the order list at 470 and the patterns from 600.
      {"    ", true, 4, 4, 15},
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.tag);
    ModuleBuilder m(c.channels, c.tag, c.old_layout);
    m.Sample(1, 100, 40).Orders({1}).Note(1, 2, c.channels - 1, 428, 1, 0xA, 0x0F);
    Load(m);
    ASSERT_EQ(LoadError, 0) << LoadErrorReason;
    EXPECT_EQ(Song.ChannelCount, c.want_channels);
    EXPECT_EQ(Song.SampleCount, c.want_samples);
    EXPECT_EQ(Song.SongLength, 1);
    EXPECT_EQ(Song.PatternCount, 2);
    const Cell& cell = CellAt(1, 2, c.want_channels);
    EXPECT_EQ(cell.period, 428);
    EXPECT_EQ(cell.sample, 1);
    EXPECT_EQ(cell.volume, 40);
    EXPECT_EQ(cell.effect, 11);
    EXPECT_EQ(cell.parameter, 0x0F);
    EXPECT_EQ(ReadPosition, bytes_.size());
    ASSERT_NE(Song.Samples[0].data, nullptr);
    EXPECT_EQ(Song.Samples[0].data[5], int8_t(5 * 7 + 1));
    SongFree(Song);
  }
}

struct LoopCase {
  uint16_t length_words, loop_start_words, loop_length_words;
  int32_t length, loop_start, loop_end;
};

TEST_F(LoaderTest, SampleHeaderConversion) {
  const LoopCase cases[] = {
      {100, 0, 1, 200, 0, 0},          // the usual "no loop" entry: loop end 2
      {100, 0, 2, 200, 0, 0},          // loop end 4: still no loop
      {100, 0, 3, 200, 0, 6},          // loop end 6 loops
      {150, 100, 100, 300, 100, 300},  // past the end: moved back, length kept
      // Kept quirk: a loop starting past the end is moved back twice.
      {50, 80, 10, 100, 0, 100},
      // A loop of no length at the sample's end does not loop.
      {50, 50, 0, 100, 100, 0},
      // Longer than one heap block: cut to 65520 bytes, the loop fitted in.
      {40000, 0, 40000, 65520, 0, 65520},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.length_words << "/" << c.loop_start_words << "/" << c.loop_length_words);
    ModuleBuilder m;
    m.Sample(1, c.length_words, 30, c.loop_start_words, c.loop_length_words).Sample(2, 8);
    Load(m);
    ASSERT_EQ(LoadError, 0) << LoadErrorReason;
    const SampleRecord& s = Song.Samples[0];
    EXPECT_EQ(s.length, c.length);
    EXPECT_EQ(s.loop_start, c.loop_start);
    EXPECT_EQ(s.loop_end, c.loop_end);
    // The data of the next slot is read from where this slot's stored data ends.
    EXPECT_EQ(Song.Samples[1].data[3], int8_t(3 * 7 + 2));
    SongFree(Song);
  }
}

TEST_F(LoaderTest, VolumeAbove64ReadsAs64AndEmptySlotsHaveNoData) {
  ModuleBuilder m;
  m.Sample(2, 10, 80);
  Load(m);
  ASSERT_EQ(LoadError, 0);
  EXPECT_EQ(Song.Samples[1].volume, 64);
  EXPECT_EQ(Song.Samples[0].length, 0);
  EXPECT_EQ(Song.Samples[0].data, nullptr);
}

TEST_F(LoaderTest, PatternCountCoversEveryOrderEntry) {
  ModuleBuilder m;
  m.Orders({0, 5, 2}, 1);
  Load(m);
  ASSERT_EQ(LoadError, 0);
  EXPECT_EQ(Song.SongLength, 1);
  EXPECT_EQ(Song.PatternCount, 6);
  EXPECT_EQ(Song.InitialSpeed, 6);
}

struct CodeCase {
  uint8_t sample, effect, param;
  uint8_t want_code, want_param, want_volume;
};

TEST_F(LoaderTest, EffectCodesAndCellVolume) {
  const CodeCase cases[] = {
      {0, 0xC, 0x46, 0, 0, 64},      // Cxx folded into the volume, limited to 64
      {1, 0xC, 0x20, 0, 0, 32},      // Cxx overrides the sample's volume
      {0, 0x0, 0x37, 1, 0x37, 255},  // arpeggio with a parameter
      {0, 0x0, 0x00, 0, 0, 255},     // nothing; no sample: volume left alone
      {1, 0x0, 0x00, 0, 0, 40},      // a sample brings its default volume
      {0, 0xE, 0x13, 18, 3, 255},    // Exy: 17 + x with y
      {0, 0xE, 0xF7, 32, 7, 255},    {0, 0x1, 0x05, 2, 5, 255},     {0, 0xB, 0x02, 12, 2, 255},
      {0, 0xD, 0x32, 14, 0x32, 255}, {0, 0xF, 0x1F, 16, 0x1F, 255},
  };
  ModuleBuilder m;
  m.Sample(1, 10, 40);
  for (size_t i = 0; i < std::size(cases); ++i) {
    m.Cell(0, int(i), 0, {0, cases[i].sample, cases[i].effect, cases[i].param});
  }
  Load(m);
  ASSERT_EQ(LoadError, 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Cell& cell = CellAt(0, int(i), 1);
    EXPECT_EQ(cell.effect, cases[i].want_code);
    EXPECT_EQ(cell.parameter, cases[i].want_param);
    EXPECT_EQ(cell.volume, cases[i].want_volume);
  }
}

TEST_F(LoaderTest, ChannelSidesGoLeftRightRightLeft) {
  ModuleBuilder m(8, "8CHN");
  Load(m);
  ASSERT_EQ(LoadError, 0);
  const int left_pattern[8] = {1, 0, 0, 1, 1, 0, 0, 1};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Song.ChannelLevels[i].left, left_pattern[i] ? 64 : 0) << i;
    EXPECT_EQ(Song.ChannelLevels[i].right, left_pattern[i] ? 0 : 64) << i;
  }
}

TEST_F(LoaderTest, EmbeddedImageLoads) {
  SongReset(Song);
  LoadModule(Song);
  loaded_ = true;
  EXPECT_EQ(LoadError, 0) << LoadErrorReason;
  EXPECT_EQ(ReadPosition, ModuleImageReadSize);
  EXPECT_EQ(Song.ChannelCount, 4);
  EXPECT_EQ(Song.SampleCount, 31);
}

struct ErrorCase {
  const char* what;
  size_t keep;  // bytes of the file kept (0: all)
  const char* tag;
  uint8_t want_error;
};

// A cut-off or damaged file fails in the stage that meets the damage, takes
// no memory for what it lacks, and frees cleanly.
TEST_F(LoaderTest, LoadErrorsByStage) {
  const ModuleBuilder good = ModuleBuilder().Sample(1, 500).Sample(2, 500).Orders({0, 1});
  const size_t size = good.Bytes().size();  // 1084 + 2048 + 2000
  const ErrorCase cases[] = {
      {"empty file", 1, "M.K.", 2},
      {"inside the header", 1000, "M.K.", 2},
      {"header only", 1084, "M.K.", 3},
      {"inside the patterns", 2000, "M.K.", 3},
      {"inside the first sample", 3500, "M.K.", 4},
      {"one byte short", size - 1, "M.K.", 4},
      {"channel count 0", 0, "00CH", 2},
      {"channel count 33", 0, "33CH", 2},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleBuilder m = ModuleBuilder(4, c.tag).Sample(1, 500).Sample(2, 500).Orders({0, 1});
    std::vector<uint8_t> bytes = m.Bytes();
    if (c.keep != 0) bytes.resize(c.keep == 1 ? 0 : c.keep);
    Load(bytes);
    EXPECT_EQ(LoadError, c.want_error);
    EXPECT_FALSE(LoadErrorReason.empty());
    EXPECT_EQ(Song.InitialSpeed, 6);
    if (c.want_error == 4) {
      EXPECT_EQ(Song.Samples[1].data, nullptr);
    }
    SongFree(Song);
    EXPECT_EQ(machine::HeapAllocatedBlocks(), baseline_blocks_);
  }
  loaded_ = false;
}

TEST_F(LoaderTest, ErrorMessages) {
  EXPECT_EQ(LoadErrorText(1), "Error: fichero no encontrado");
  EXPECT_EQ(LoadErrorText(2), "Error en la lectura de la cabecera");
  EXPECT_EQ(LoadErrorText(3), "Error en la lectura de los patrones");
  EXPECT_EQ(LoadErrorText(4), "Error en la lectura de los samples");
  EXPECT_EQ(LoadErrorText(0), "");
  EXPECT_EQ(LoadErrorText(5), "");
}

TEST_F(LoaderTest, UntrustedHeaderFieldsAreHeldInRange) {
  // A 15-slot module whose cell names sample 20, and a song length of 200.
  ModuleBuilder m(4, "", true);
  m.Sample(1, 10, 40).Note(0, 0, 0, 428, 20, 0, 0);
  std::vector<uint8_t> bytes = m.Bytes();
  bytes[470] = 200;
  Load(bytes);
  ASSERT_EQ(LoadError, 0);
  EXPECT_EQ(Song.SongLength, 128);
  EXPECT_EQ(CellAt(0, 0, 1).sample, 0);
  EXPECT_EQ(CellAt(0, 0, 1).volume, 255);
  EXPECT_EQ(CellAt(0, 0, 1).period, 428);
}

TEST_F(LoaderTest, BytesAfterTheModuleAreNotRead) {
  Load(ModuleBuilder().Sample(1, 10).Trailer(5000));
  EXPECT_EQ(LoadError, 0);
  EXPECT_EQ(ReadPosition, bytes_.size() - 5000);
}

}  // namespace
