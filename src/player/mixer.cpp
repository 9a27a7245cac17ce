// The software mixer: 8.8 fixed-point stepping through the sample bytes, one
// multiplier per channel and tick, 16-bit sums that wrap, no interpolation;
// the double buffer and the six output conversions.
#include "player/mixer.h"

#include <cstring>

#include "machine/program_data.h"
#include "machine/runtime.h"
#include "player/playback.h"
#include "player/player.h"

int16_t MixBuffer[kMixFrames][2];
uint32_t StepBase = 0;
uint16_t FramesPerTick = 0;
uint16_t HalfBytes = 0;
FarPtr OutputBuffer;
FarPtr OutputHalf;
FarPtr OutputAllocation;
uint8_t OutputFlip = 0;
uint8_t TickBusy = 0;
void (*Converter)() = Convert8Mono;

PROGRAM_DATA(MixBuffer, StepBase, FramesPerTick, HalfBytes, OutputBuffer, OutputHalf,
             OutputAllocation, OutputFlip, TickBusy, Converter);

namespace {

constexpr uint32_t kPeriodClock = 916363776;  // 3579546 x 256

// Reference-CPU cycles: a mixed frame (load, multiply, add, step) and a
// converted frame.
constexpr uint32_t kCostMixFrame = 22;
constexpr uint32_t kCostConvertFrame = 9;
constexpr uint32_t kCostMixCall = 80;

// 16-bit sums that wrap, as the show's registers do.
int16_t Wrap(int v) {
  return int16_t(uint16_t(v));
}

uint8_t* HalfBytesAt() {
  return MemPtr(OutputHalf);
}

// Bits 15 to 8 of a 16-bit value, top bit flipped: signed to unsigned.
uint8_t Unsigned8(int16_t v) {
  return uint8_t((uint16_t(v) >> 8) ^ 0x80);
}

void Put16(uint8_t*& out, int16_t v) {
  out[0] = uint8_t(uint16_t(v));
  out[1] = uint8_t(uint16_t(v) >> 8);
  out += 2;
}

// Three quarters of one side and a quarter of the other.
int16_t Cross(int16_t own, int16_t other) {
  return Wrap(own - (own >> 2) + (other >> 2));
}

void ChargeConversion() {
  CpuCharge(kCostConvertFrame * FramesPerTick);
}

}  // namespace

void OutputSetup() {
  StepBase = kPeriodClock / MixRate;
  FramesPerTick = uint16_t(MixRate / 50);
  // Beyond the show's rates: a rate above 46049 Hz would overrun MixBuffer,
  // so its ticks are held to kMixFrames frames.
  if (FramesPerTick > kMixFrames) FramesPerTick = kMixFrames;
  HalfBytes = FramesPerTick;
  if (Stereo) HalfBytes = uint16_t(HalfBytes * 2);
  if (SixteenBit) HalfBytes = uint16_t(HalfBytes * 2);
  const uint8_t fill = SixteenBit ? 0x00 : 0x80;

  OutputAllocation = GetMem(4u * HalfBytes);
  OutputBuffer = OutputAllocation;
  const uint32_t first = OutputAllocation.linear();
  const uint32_t after = first + 2u * HalfBytes;
  if ((first >> 16) != (after >> 16)) OutputBuffer.off = uint16_t(OutputBuffer.off + 2 * HalfBytes);
  std::memset(MemPtr(OutputBuffer), fill, 2u * HalfBytes);
  std::memset(MixBuffer, 0, sizeof MixBuffer);
  OutputHalf = OutputBuffer;
  OutputFlip = 1;
  ChooseConverter();
}

void OutputRelease() {
  FreeMem(OutputAllocation, 4u * HalfBytes);
  OutputAllocation = FarPtr{};
  OutputBuffer = FarPtr{};
  OutputHalf = FarPtr{};
}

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
    (*frame)[side] = Wrap((*frame)[side] + data[position] * multiplier);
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

void BufferDone() {
  Converter();
  OutputFlip ^= 1;
  if (OutputFlip) {
    OutputHalf.off = uint16_t(OutputHalf.off - HalfBytes);
  } else {
    OutputHalf.off = uint16_t(OutputHalf.off + HalfBytes);
  }
  if (TickBusy) return;  // a tick is still running: this call only converted
  TickBusy = 1;
  PlayerTick();
  TickBusy = 0;
}

void ChooseConverter() {
  if (SixteenBit) {
    Converter = !Stereo ? Convert16Mono : CrossFeed ? Convert16Cross : Convert16Stereo;
  } else {
    Converter = !Stereo ? Convert8Mono : CrossFeed ? Convert8Cross : Convert8Stereo;
  }
}

void Convert8Mono() {
  uint8_t* out = HalfBytesAt();
  for (int f = 0; f < FramesPerTick; ++f)
    *out++ = Unsigned8(Wrap(MixBuffer[f][0] + MixBuffer[f][1]));
  ChargeConversion();
}

void Convert8Stereo() {
  uint8_t* out = HalfBytesAt();
  for (int f = 0; f < FramesPerTick; ++f) {
    *out++ = Unsigned8(MixBuffer[f][0]);
    *out++ = Unsigned8(MixBuffer[f][1]);
  }
  ChargeConversion();
}

void Convert8Cross() {
  uint8_t* out = HalfBytesAt();
  for (int f = 0; f < FramesPerTick; ++f) {
    const int16_t l = MixBuffer[f][0], r = MixBuffer[f][1];
    *out++ = Unsigned8(Cross(l, r));
    *out++ = Unsigned8(Cross(r, l));
  }
  ChargeConversion();
}

void Convert16Mono() {
  uint8_t* out = HalfBytesAt();
  for (int f = 0; f < FramesPerTick; ++f) Put16(out, Wrap(MixBuffer[f][0] + MixBuffer[f][1]));
  ChargeConversion();
}

void Convert16Stereo() {
  uint8_t* out = HalfBytesAt();
  for (int f = 0; f < FramesPerTick; ++f) {
    Put16(out, MixBuffer[f][0]);
    Put16(out, MixBuffer[f][1]);
  }
  ChargeConversion();
}

void Convert16Cross() {
  uint8_t* out = HalfBytesAt();
  for (int f = 0; f < FramesPerTick; ++f) {
    const int16_t l = MixBuffer[f][0], r = MixBuffer[f][1];
    Put16(out, Cross(l, r));
    Put16(out, Cross(r, l));
  }
  ChargeConversion();
}
