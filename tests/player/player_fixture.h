// A fresh virtual PC per test, a module built in code loaded into Song, and
// the software-mixing output set up as the show does it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "machine/heap.h"
#include "machine/machine.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/module_builder.h"
#include "player/playback.h"
#include "player/player.h"

class PlayerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::ProgramLoad(machine::MachineConfig{});
    Device = kDeviceSoundBlaster;
    MixRate = 45454;
    Stereo = 0;
    SixteenBit = 0;
    CrossFeed = 0;
    baseline_blocks_ = machine::HeapAllocatedBlocks();
  }
  void TearDown() override {
    if (output_) OutputRelease();
    if (loaded_) SongFree(Song);
    EXPECT_EQ(machine::HeapAllocatedBlocks(), baseline_blocks_) << "heap blocks left behind";
  }

  void Load(const std::vector<uint8_t>& bytes) {
    bytes_ = bytes;
    SongReset(Song);
    LoadModule(Song, bytes_.data(), uint32_t(bytes_.size()));
    loaded_ = true;
  }
  void Load(const testmod::ModuleBuilder& m) { Load(m.Bytes()); }

  // Loads, rewinds and sets up the output, as PlayerStart does.
  void Play(const testmod::ModuleBuilder& m) {
    Load(m);
    ASSERT_EQ(LoadError, 0) << LoadErrorReason;
    SongRewind(Song);
    ChannelsReset();
    TickBusy = 0;
    OutputSetup();
    output_ = true;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) PlayerTick();
  }

  static ChannelState& Ch(int ch) { return Channels[ch - 1]; }
  static const Cell& CellAt(int pattern, int row, int ch) {
    return Song.Patterns[pattern * Song.ChannelCount + ch - 1][row];
  }

  std::vector<uint8_t> bytes_;
  bool loaded_ = false;
  bool output_ = false;
  uint32_t baseline_blocks_ = 0;
};
