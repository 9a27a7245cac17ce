// What a sink takes: the show run with a sink that takes the sound and the
// pictures only from a given time on (a seek) or nothing at all, held
// against a run that takes everything, on a resampled card and on the
// speaker and the DAC (which bypass the resampler and pass over their own
// work).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/audio_bus.h"
#include "machine/sink.h"
#include "output/errors.h"
#include "player/song.h"
#include "start/show_digest.h"
#include "start/show_start.h"

namespace {

constexpr machine::VTime kEnd = 24 * machine::kPsPerSecond;

// Keeps the sound and the pictures' digests it is handed, with where the
// sound started, and the song position at each retrace; stops at kEnd.
class Taker : public machine::Sink {
 public:
  explicit Taker(machine::SinkTakes takes) : takes_(takes) {}
  machine::SinkTakes Takes() const override { return takes_; }
  void OnFrame(const machine::Frame& f) override {
    if (f.time >= kEnd) throw host::HostStop{};
    const bool pictured = f.pixels || f.text;
    EXPECT_EQ(pictured, takes_.TakesPictureOf(f.index)) << "retrace " << f.index;
    EXPECT_EQ(f.palette != nullptr, pictured);
    digests.push_back(pictured ? host::FrameDigest(f) : 0);
    songs.push_back(SongOrder() * 256 + SongRow());
  }
  void OnAudio(const int16_t* pcm, size_t frames) override {
    if (sound.empty()) first = machine::AudioFramesOut() - frames;
    EXPECT_EQ(machine::AudioFramesOut() - frames, first + sound.size() / 2);
    sound.insert(sound.end(), pcm, pcm + 2 * frames);
  }
  std::vector<uint64_t> digests;
  std::vector<int> songs;
  std::vector<int16_t> sound;
  uint64_t first = 0;

 private:
  machine::SinkTakes takes_;
};

Taker RunShow(const std::string& sound, machine::SinkTakes takes) {
  host::Setup setup;
  setup.machine.sound.name = sound;
  Taker t(takes);
  try {
    host::StartShow(host::DemoShow(), setup, t);
  } catch (const host::HostStop&) {
  }
  return t;
}

class TakenOutput : public ::testing::TestWithParam<const char*> {};

TEST_P(TakenOutput, WhatIsTakenFromATimeOnIsWhatAWholeRunHandsOut) {
  const Taker all = RunShow(GetParam(), machine::kTakeEverything);
  const machine::VTime from = 15 * machine::kPsPerSecond + 123456789;
  const uint64_t from_retrace = 1000;
  const Taker part = RunShow(GetParam(), {from, from_retrace});

  ASSERT_EQ(part.digests.size(), all.digests.size());
  EXPECT_EQ(part.songs, all.songs);
  for (size_t i = from_retrace; i < all.digests.size(); ++i)
    ASSERT_EQ(part.digests[i], all.digests[i]) << "retrace " << i;

  const uint64_t first = machine::SinkFirstAudioFrame(from);
  EXPECT_EQ(part.first, first);
  // Both stop at the same retrace, each with what its resamplers have
  // given out by then.
  const size_t common = std::min(part.sound.size(), all.sound.size() - 2 * first);
  ASSERT_GT(common, 48000u * 2 * 8);
  // The resamplers restart ahead of the time, on a frame that falls on an
  // output frame: what follows is the whole run's sound, but for the last
  // bit where a resampler's blocks fall differently. The speaker and the DAC
  // have none; their filters, passed over until then, have settled on the
  // level by then.
  int worst = 0;
  for (size_t i = 0; i < common; ++i)
    worst = std::max(worst, std::abs(part.sound[i] - all.sound[2 * first + i]));
  const std::string setup = GetParam();
  EXPECT_LE(worst, setup == "speaker" || setup == "lpt" ? 0 : 1);
}

TEST_P(TakenOutput, ASinkThatTakesNothingGetsNothingAndTheShowRunsTheSame) {
  const Taker all = RunShow(GetParam(), machine::kTakeEverything);
  const Taker none = RunShow(GetParam(), machine::kTakeNothing);
  EXPECT_TRUE(none.sound.empty());
  EXPECT_EQ(none.digests.size(), all.digests.size());
  EXPECT_EQ(none.songs, all.songs);
}

// A sink that takes its sound in batches gets the same sound, later.
TEST_P(TakenOutput, SoundInBatchesIsTheSameSound) {
  const Taker live = RunShow(GetParam(), machine::kTakeEverything);
  const Taker batches = RunShow(GetParam(), machine::kTakeEverythingInBatches);
  EXPECT_EQ(batches.digests, live.digests);
  ASSERT_GT(batches.sound.size(), 48000u * 2 * 20);
  // Handed out later: what the batches have by the last retrace is the
  // start of what the live sink had.
  ASSERT_LE(batches.sound.size(), live.sound.size());
  EXPECT_TRUE(std::equal(batches.sound.begin(), batches.sound.end(), live.sound.begin()));
}

INSTANTIATE_TEST_SUITE_P(Setups, TakenOutput,
                         ::testing::Values("sb16", "sbpro", "gus", "speaker", "lpt"));

}  // namespace
