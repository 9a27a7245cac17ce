// The mixer's output: the double buffer, its set-up with the master levels
// and the rate, BufferDone, and the six output conversions.
#include "player/mixer.h"

#include <bit>
#include <cstring>

#include "machine/program_data.h"
#include "machine/runtime.h"
#include "player/output_format.h"
#include "player/player.h"
#include "sound/pc_hw.h"

uint16_t HalfBytes = 0;
FarPtr OutputBuffer;
FarPtr OutputHalf;
FarPtr OutputAllocation;
uint8_t OutputFlip = 0;
uint8_t TickBusy = 0;
void (*Converter)() = Convert8Mono;

PROGRAM_DATA(HalfBytes, OutputBuffer, OutputHalf, OutputAllocation, OutputFlip, TickBusy,
             Converter);

namespace {

constexpr uint32_t kPeriodClock = 916363776;  // 3579546 x 256

// Reference-CPU cycles of a converted frame.
constexpr uint32_t kCostConvertFrame = 9;

uint8_t* HalfBytesAt() {
  return MemPtr(OutputHalf);
}

// Bits 15 to 8 of a 16-bit value, top bit flipped: signed to unsigned.
uint8_t Unsigned8(int16_t v) {
  return uint8_t((uint16_t(v) >> 8) ^ 0x80);
}

// Low byte first: the host's own order, so that the word is one store (and
// the converters' loops become vector code).
static_assert(std::endian::native == std::endian::little);
void Put16(uint8_t*& out, int16_t v) {
  const auto word = uint16_t(v);
  std::memcpy(out, &word, 2);
  out += 2;
}

// Three quarters of one side and a quarter of the other.
int16_t Cross(int16_t own, int16_t other) {
  return WrapSum(own - (own >> 2) + (other >> 2));
}

void ChargeConversion() {
  CpuCharge(kCostConvertFrame * FramesPerTick);
}

// The master levels of the song's channels in this output's format: 1024
// div ChannelCount, doubled for stereo.
void SetMasterLevels(SongRecord& song) {
  if (song.ChannelCount == 0) return;  // no song loaded
  song.MasterLeft = uint16_t(1024 / song.ChannelCount);
  if (Stereo) {
    song.MasterLeft = uint16_t(song.MasterLeft * 2);
    // Replaces a fault: with an odd channel count one side has more than
    // half the channels, and the doubled level let its full-scale sum pass
    // 16 bits; the level is held to what that side can sum (even counts,
    // four channels among them, keep theirs).
    int sides[2] = {0, 0};  // channels sent left, right
    for (int i = 0; i < song.ChannelCount; ++i) {
      const ChannelLevel& level = song.ChannelLevels[i];
      ++sides[level.left > level.right ? 0 : 1];
    }
    const int most = sides[0] > sides[1] ? sides[0] : sides[1];
    if (song.MasterLeft > 1024 / most) song.MasterLeft = uint16_t(1024 / most);
  }
  song.MasterRight = song.MasterLeft;
}

}  // namespace

void OutputSetup() {
  SetMasterLevels(*PlayerSong);
  StepBase = kPeriodClock / MixRate;
  FramesPerTick = uint16_t(MixRate / 50);
  // Beyond the show's data: a mixing rate above 46049 Hz would overrun MixBuffer,
  // so its ticks are held to kMixFrames frames.
  if (FramesPerTick > kMixFrames) FramesPerTick = kMixFrames;
  HalfBytes = FramesPerTick;
  if (Stereo) HalfBytes = uint16_t(HalfBytes * 2);
  if (SixteenBit) HalfBytes = uint16_t(HalfBytes * 2);
  const uint8_t fill = SixteenBit ? 0x00 : 0x80;

  OutputAllocation = GetMem(4u * HalfBytes);
  OutputBuffer = DmaPageBuffer(OutputAllocation, 2u * HalfBytes);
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
    *out++ = Unsigned8(WrapSum(MixBuffer[f][0] + MixBuffer[f][1]));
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
  for (int f = 0; f < FramesPerTick; ++f) Put16(out, WrapSum(MixBuffer[f][0] + MixBuffer[f][1]));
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
