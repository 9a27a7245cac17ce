// The channel mixer.
#include "player/channel_mixer.h"

#include "machine/program_data.h"
#include "machine/runtime.h"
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
  // Beyond the show's rates: below about 14 kHz a very short period would
  // overflow the 16-bit step, which then holds its largest value.
  if (step > 0xFFFF) step = 0xFFFF;
  const uint32_t step_whole = step >> 8;
  const uint32_t step_part = step & 0xFF;
  const int multiplier = c.volume * master / 256;

  // The position is counted in 32 bits inside the tick: it may step past
  // 65535 only when it is already at or past the end.
  uint32_t position = c.position;
  uint32_t fraction = c.fraction;
  const uint32_t end = c.end;
  const int8_t* data = c.data;
  int16_t(*frame)[2] = MixBuffer;
  int frames = 0;
  for (int f = 0; f < FramesPerTick; ++f, ++frame) {
    if (position >= end) {
      if (!c.looped) {
        c.active = 0;
        CpuCharge(kCostMixFrame * uint32_t(frames));
        return;
      }
      position = c.loop_start;  // the fraction is kept
    }
    (*frame)[side] = WrapSum((*frame)[side] + data[position] * multiplier);
    fraction += step_part;
    position += step_whole + (fraction >> 8);
    fraction &= 0xFF;
    ++frames;
  }
  CpuCharge(kCostMixFrame * uint32_t(frames));
  // Replaces a fault: a position stepped past 65535 would wrap to the
  // sample's start; at or past the end, the end itself has the same effect.
  c.position = uint16_t(position < end ? position : end);
  c.fraction = uint8_t(fraction);
}
