// The channel mixer.
#include "player/channel_mixer.h"

#include "machine/program_data.h"
#include "machine/runtime.h"
#include "player/mix_stretch.h"
#include "player/song.h"

int16_t MixBuffer[kMixFrames][2];
uint32_t StepBase = 0;
uint16_t FramesPerTick = 0;

PROGRAM_DATA(MixBuffer, StepBase, FramesPerTick);

namespace {

// Reference-CPU cycles: a mixed frame (load, multiply, add, step) and the
// call.
constexpr uint32_t kCostMixFrame = 22;
constexpr uint32_t kCostMixCall = 80;

// The form of the stretch in use: the host's fastest, chosen at the first
// run.
MixStretchFn gStretch = nullptr;
PROGRAM_DATA(gStretch);

}  // namespace

void MixChannel(uint8_t ch, MixSide side) {
  ChannelState& c = Channels[ch - 1];
  const SongRecord& song = *PlayerSong;
  CpuCharge(kCostMixCall);
  // Left to us: a period of 0 (a tone portamento toward a target never set)
  // gives no step; the channel is silent and holds its place until it has a
  // period again.
  if (c.period == 0) return;
  const uint16_t master = side == kSideLeft ? song.MasterLeft : song.MasterRight;
  uint32_t step = StepBase / c.period;
  // Beyond the show's data: below about 14 kHz a very short period would
  // overflow the 16-bit step, which then holds its largest value.
  if (step > 0xFFFF) step = 0xFFFF;
  MixVoice voice{c.data,       c.position,    c.fraction, c.end,
                 c.loop_start, c.looped != 0, step,       c.volume * master / 256};
  MixRuns(voice, side, FramesPerTick);
  CpuCharge(kCostMixFrame * uint32_t(voice.mixed));
  if (voice.ended) {
    c.active = 0;  // position and fraction are not stored
    return;
  }
  // Replaces a fault: a position stepped past 65535 would wrap to the
  // sample's start; at or past the end, the end itself has the same effect.
  c.position = uint16_t(voice.position < voice.end ? voice.position : voice.end);
  c.fraction = uint8_t(voice.fraction);
}

void MixFrames(MixVoice& v, MixSide side, int frames) {
  const uint32_t step_whole = v.step >> 8;
  const uint32_t step_part = v.step & 0xFF;
  for (int f = 0; f < frames; ++f) {
    if (v.position >= v.end) {
      if (!v.looped) {
        v.ended = true;
        return;
      }
      v.position = v.loop_start;  // the fraction is kept
    }
    MixBuffer[f][side] = WrapSum(MixBuffer[f][side] + v.data[v.position] * v.multiplier);
    v.fraction += step_part;
    v.position += step_whole + (v.fraction >> 8);
    v.fraction &= 0xFF;
    ++v.mixed;
  }
}

void MixRuns(MixVoice& v, MixSide side, int frames) {
  // The position in 24.8 fixed point, so that a step is one addition (it
  // stays below 2 to the 25th: at most the end and one step).
  uint32_t at = v.position << 8 | v.fraction;
  const uint32_t end = v.end << 8;
  if (!gStretch) gStretch = MixStretches().back().run;
  int f = 0;
  while (f < frames) {
    int run = frames - f;
    if (at >= end) {
      if (!v.looped) {
        v.ended = true;
        break;
      }
      at = v.loop_start << 8 | (at & 0xFF);  // the fraction is kept
      // The frame after a restart is mixed with no second test.
      if (at >= end) run = 1;
    }
    if (at < end && v.step != 0) {
      const uint32_t before_end = (end - at + v.step - 1) / v.step;
      if (before_end < uint32_t(run)) run = int(before_end);
    }
    gStretch(MixStretch{&MixBuffer[f], side, v.data, v.end, at, v.step, v.multiplier, run});
    at += uint32_t(run) * v.step;
    f += run;
  }
  v.mixed += f;
  v.position = at >> 8;
  v.fraction = at & 0xFF;
}
