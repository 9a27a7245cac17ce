// The fuzz entry point. gMemory is one array, so a read past a heap block
// inside it is invisible to AddressSanitizer: the checks below test every
// reference the player follows against the blocks the loader allocated.
#include "module_fuzz.h"

#include <cstdio>
#include <cstdlib>

#include "machine/heap.h"
#include "machine/machine.h"
#include "machine/sink.h"
#include "player/effects.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/playback.h"
#include "player/player.h"

namespace fuzz {

namespace {

[[noreturn]] void Violation(const char* what) {
  // It aborts instead of throwing, so the catch in FuzzModule cannot take a violation for a normal
  // program exit.
  std::fprintf(stderr, "module fuzz: %s\n", what);
  std::abort();
}

}  // namespace

void Check(bool ok, const char* what) {
  if (!ok) Violation(what);
}

void CheckLoaded(const SongRecord& song) {
  Check(song.ChannelCount >= 1 && song.ChannelCount <= kMaxChannels, "channel count");
  Check(song.SongLength <= 128, "song length");
  for (int i = 0; i < song.SampleCount; ++i) {
    const SampleRecord& s = song.Samples[i];
    Check(s.length >= 0 && s.length <= kSampleMaxBytes, "sample length");
    // A sample has data exactly when it has a length; an empty one must hold a null pointer.
    Check((s.data != nullptr) == (s.length > 0), "sample data");
    // A loop_end of 0 means no loop. Otherwise the loop is non-empty and inside the sample: with
    // length 100, 40 to 100 passes and 40 to 101 fails.
    Check(s.loop_end == 0 ||
              (s.loop_start >= 0 && s.loop_start < s.loop_end && s.loop_end <= s.length),
          "sample loop");
  }
  // Patterns holds one block per channel of each pattern, so 4 patterns of 8 channels make 32
  // blocks.
  const uint32_t blocks = uint32_t(song.PatternCount) * song.ChannelCount;
  for (uint32_t b = 0; b < blocks; ++b) {
    Check(song.Patterns[b] != nullptr, "pattern block");
    for (int row = 0; row < kPatternRows; ++row) {
      const Cell& c = song.Patterns[b][row];
      // Cells number samples from 1, with 0 for none, so SampleCount itself is a valid value.
      Check(c.sample <= song.SampleCount, "cell sample");
      Check(c.effect <= 32 && c.effect != 13 && c.effect != 15, "cell effect");
      Check(c.volume <= 64 || c.volume == kCellKeepVolume, "cell volume");
    }
  }
}

void CheckPlaying(const SongRecord& song) {
  const uint32_t blocks = uint32_t(song.PatternCount) * song.ChannelCount;
  // PatternBase is the block index of the current pattern's first channel. With 32 blocks and 8
  // channels, 24 is the last base that fits.
  Check(uint32_t(song.PatternBase) + song.ChannelCount <= blocks, "pattern base");
  Check(SongOrder() < 128, "order");
  Check(song.Speed >= 1 && song.Speed <= 31, "speed");
  for (int ch = 0; ch < song.ChannelCount; ++ch) {
    const ChannelState& c = Channels[ch];
    Check(c.volume <= 64, "channel volume");
    if (c.sample == 0) {
      Check(c.data == nullptr && c.end == 0, "channel without a sample");
      continue;
    }
    Check(c.sample <= song.SampleCount, "channel sample");
    const SampleRecord& s = song.Samples[c.sample - 1];
    Check(c.data == s.data, "channel data");
    Check(c.end <= s.length, "channel end");
    Check(!c.looped || c.loop_start < c.end, "channel loop");
  }
}

bool FuzzModule(const uint8_t* data, size_t size) {
  machine::ProgramLoad(machine::MachineConfig{});
  // Counted after ProgramLoad and before anything is loaded, so it can be compared with the count
  // after SongFree.
  const uint32_t baseline = machine::HeapAllocatedBlocks();
  // The output format comes from the restart byte, which the player never reads.
  const uint8_t select = size > 951 ? data[951] : 0;
  // For a select byte of 0x2B, bits 0 and 1 give 16-bit stereo, bit 2 leaves CrossFeed off, bit 3
  // picks the UltraSound and bits 4 and 5 hold 2, which is 18078. Inputs of 951 bytes or fewer use
  // 0.
  static constexpr uint16_t kRates[] = {45454, 22222, 18078, 8000};
  Stereo = select & 1;
  SixteenBit = (select >> 1) & 1;
  CrossFeed = (select >> 2) & 1;
  Device = (select & 0x08) ? kDeviceUltraSound : kDeviceSoundBlaster;
  MixRate = kRates[(select >> 4) & 3];

  SongReset(Song);
  bool loaded = false;
  try {
    LoadModule(Song, data, uint32_t(size > UINT32_MAX ? UINT32_MAX : size));
    loaded = LoadError == 0;
    if (loaded) {
      CheckLoaded(Song);
      SongRewind(Song);
      ChannelsReset();
      TickBusy = 0;
      if (Device == kDeviceSoundBlaster) OutputSetup();
      for (int t = 0; t < kPlayTicks; ++t) {
        if (Device == kDeviceSoundBlaster) {
          BufferDone();
        } else {
          PlayerTick();
        }
        // Checking after each pass stops the run at the tick that broke a rule, before the next
        // one follows the bad reference.
        CheckPlaying(Song);
      }
      if (Device == kDeviceSoundBlaster) OutputRelease();
    } else {
      Check(LoadError >= 2 && LoadError <= 4, "load error code");
    }
    // This also runs after a refused load, so blocks allocated before the loader gave up must be
    // returned too.
    SongFree(Song);
    Check(machine::HeapAllocatedBlocks() == baseline, "heap blocks left behind");
  } catch (const machine::ProgramExit& e) {
    // The run-time's heap error ends the program, as it ends the show: the
    // next ProgramLoad starts afresh.
    Check(e.code == 203, "exit code");
    // The heap error can come after loaded was set, and such an input must not count as played.
    loaded = false;
  }
  Device = kDeviceSoundBlaster;
  return loaded;
}

}  // namespace fuzz
