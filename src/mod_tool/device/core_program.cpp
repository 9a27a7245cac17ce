// The ProTracker core's program on the virtual PC: the show's detection
// chooses the device, and the show's drivers play the core.
//
// - Sound Blaster, PC speaker, printer-port DAC: the driver plays a double
//   buffer and calls CoreHalfDone after each half, which fills the half just
//   played from the core, tick by tick at the core's tempo, in the driver's
//   format (16- or 8-bit, stereo or mono) at the rate the driver gave.
// - UltraSound: the samples go to the card with the driver's upload, the
//   driver's timer interrupt calls CoreVoiceTick once per tick of the core
//   (its rate follows the tempo), and the tick drives the GF1's voices with
//   the driver's voice operations from the core's channels: a started
//   voice, a sample swapped at a loop's end, period and volume.
//
// The core itself runs on the host's side (it needs no PC memory); the
// program owns the device, its buffer and the timing. Depends on the show's
// playback (ChooseDevice, RoundRate, DriverStartBuffer, DriverStop), the
// DMA page rule (DmaPageBuffer) and the drivers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "machine/memory.h"
#include "machine/program_data.h"
#include "machine/runtime.h"
#include "mod_tool/device/program.h"
#include "player/playback.h"
#include "sound/gus_driver.h"
#include "sound/pc_hw.h"
#include "sound/sb_driver.h"

namespace modtool {

namespace {

// The PAL Amiga's colour clock, as the core plays periods.
constexpr double kPaulaClock = 3546895.0;
// Positions only: the UltraSound path mixes nothing, but the core's voices
// must move to know where a swapped sample starts and when a sample ends.
constexpr uint32_t kVoiceRate = 8000;

// The most frames a tick of the core can have: at the highest rate a driver
// takes (MixRate's 16 bits) and the slowest tempo, 32 (Player::MaxTickFrames).
constexpr size_t kMostTickFrames =
    size_t(0xFFFF * uint64_t{protracker::kCiaCount / 32} / uint64_t(protracker::kCiaClock)) + 2;
// The most frames of a half of the double buffer: a 50th of a second.
constexpr size_t kMostHalfFrames = 0xFFFF / 50;

// The run of the program: a plain procedure's state, so the program's
// globals, which its load sets afresh.
protracker::Player* gCore = nullptr;
CoreSong* gSong = nullptr;
bool gEnded = false;
LivePosition gAt;
int16_t gTick[kMostTickFrames * 2];  // the tick being handed to the device, stereo
size_t gTickFrames = 0, gTickAt = 0;

// Software mixing.
FarPtr gAllocation;
uint32_t gAllocationBytes = 0;
FarPtr gBuffer;
uint16_t gHalfBytes = 0;
uint16_t gHalfFrames = 0;
int gNextHalf = 0;
int16_t gHalf[kMostHalfFrames * 2];

// The UltraSound.
ChannelLevel gVoiceLevels[protracker::kMaxChannels];
SampleRecord gVoiceSamples[protracker::kSlots];
struct Sent {
  uint8_t sample = 0;
  uint16_t frequency = 0;
  uint8_t volume = 255;
};
Sent gSent[protracker::kMaxChannels];
int gTimerTempo = 0;
bool gEveryOther = false;  // the timer runs at twice the tick rate
bool gSkip = false;
PROGRAM_DATA(gCore, gSong, gEnded, gAt, gTick, gTickFrames, gTickAt, gAllocation, gAllocationBytes,
             gBuffer, gHalfBytes, gHalfFrames, gNextHalf, gHalf, gVoiceLevels, gVoiceSamples, gSent,
             gTimerTempo, gEveryOther, gSkip);

// Past the song's end: a live run that loops, or a render for a time.
bool PlayOn() {
  const DeviceRun& run = *gDeviceRun.run;
  return (run.live != nullptr && run.live->loop) || run.stop.seconds > 0;
}

// The next tick of the core, into gTick (out nullptr: no sound).
bool NextTick(bool sound) {
  if (gEnded) return false;
  const size_t frames = gSong->Tick(PlayOn(), sound ? gTick : nullptr, gAt);
  if (frames == 0) {
    gEnded = true;
    return false;
  }
  gTickFrames = frames;
  gTickAt = 0;
  return true;
}

// frames of 16-bit stereo from the core; silence after the song's end.
void TakeFrames(int16_t* out, size_t frames) {
  while (frames > 0) {
    if (gTickAt == gTickFrames && !NextTick(true)) {
      std::memset(out, 0, frames * 4);
      return;
    }
    const size_t n = std::min(frames, gTickFrames - gTickAt);
    std::memcpy(out, gTick + gTickAt * 2, n * 4);
    gTickAt += n;
    out += n * 2;
    frames -= n;
  }
}

// The drivers' handler, at interrupt level after each half played: the
// half just played is filled with what follows, in the driver's format.
void CoreHalfDone() {
  TakeFrames(gHalf, gHalfFrames);
  FarPtr half = gBuffer;
  half.off = uint16_t(half.off + gNextHalf * gHalfBytes);
  gNextHalf ^= 1;
  uint8_t* out = machine::MemPtr(half);
  const int16_t* in = gHalf;
  for (size_t f = 0; f < gHalfFrames; ++f, in += 2) {
    if (SixteenBit && Stereo) {
      std::memcpy(out, in, 4);
      out += 4;
    } else if (SixteenBit) {
      const auto v = int16_t((in[0] + in[1]) / 2);
      std::memcpy(out, &v, 2);
      out += 2;
    } else if (Stereo) {
      *out++ = uint8_t((in[0] >> 8) + 128);
      *out++ = uint8_t((in[1] >> 8) + 128);
    } else {
      *out++ = uint8_t(((in[0] + in[1]) >> 9) + 128);
    }
  }
}

void StartMixing() {
  gHalfFrames = uint16_t(MixRate / 50);
  gHalfBytes = uint16_t(gHalfFrames * (Stereo ? 2 : 1) * (SixteenBit ? 2 : 1));
  // Two halves inside one 64 KB page, for the DMA controller.
  gAllocationBytes = 4u * gHalfBytes;
  gAllocation = GetMem(gAllocationBytes);
  gBuffer = DmaPageBuffer(gAllocation, 2u * gHalfBytes);
  std::memset(machine::MemPtr(gBuffer), SixteenBit ? 0x00 : 0x80, 2u * gHalfBytes);
  DriverStartBuffer(gBuffer, gHalfBytes, FarAddress(CoreHalfDone, "CoreHalfDone"));
  // The rate the card plays frames at: a DSP 3.xx in stereo counts both
  // sides (the core plays at the true rate, unlike the show's mixer).
  const uint32_t frames =
      DspMajor == 3 && Stereo && Device == kDeviceSoundBlaster ? MixRate / 2u : MixRate;
  gCore->SetRate(frames);
}

// The timer for one tick of the core at its tempo; below tempo 46 a tick
// needs more than the timer's 65536 counts, so it runs at twice the rate
// and every other interrupt is a tick.
void SetTickTimer(int tempo) {
  const double hz = 1.0 / protracker::TickSeconds(tempo);
  long divisor = std::lround(double(kTimerClockHz) / hz);
  gEveryOther = divisor > 0xFFFF;
  if (gEveryOther) divisor = (divisor + 1) / 2;
  gTimerTempo = tempo;
  SetTimerDivisor(uint16_t(divisor));
  // The driver chains to the BIOS clock by the divisor it knows of.
  TimerDivisor = uint16_t(divisor);
}

uint16_t FrequencyControl(uint16_t period) {
  // The GF1 steps 1/1024 of a byte per output frame per unit.
  const double control = kPaulaClock * 1024.0 / (double(period) * double(GusRate));
  return uint16_t(std::clamp(std::lround(control), 1L, 0xFFFFL));
}

void SilenceVoices() {
  for (int ch = 0; ch < gCore->channels(); ++ch) {
    GusSelectVoice(uint8_t(ch));
    GusSetVolume(0);
    gSent[ch].volume = 0;
  }
}

// The driver's timer tick, with interrupts disabled.
void CoreVoiceTick() {
  if (gEveryOther) {
    gSkip = !gSkip;
    if (gSkip) return;
  }
  if (gEnded) return;
  if (!NextTick(true)) {
    SilenceVoices();
    return;
  }
  const protracker::Module& module = gCore->module();
  for (int ch = 0; ch < gCore->channels(); ++ch) {
    const protracker::ChannelView v = gCore->Channel(ch);
    Sent& sent = gSent[ch];
    GusSelectVoice(uint8_t(ch));
    const uint8_t volume = v.active ? v.volume : 0;
    if (volume != sent.volume) {
      GusSetVolume(volume);
      sent.volume = volume;
    }
    if (v.period != 0) {
      const uint16_t control = FrequencyControl(std::max<uint16_t>(v.period, 113));
      if (control != sent.frequency) {
        GusSetFrequency(control);
        sent.frequency = control;
      }
    }
    // A note, or the sample that a loop's end swapped in: the voice starts
    // where the core's does. The driver's offsets are 16-bit.
    if (v.active && v.sample != 0 && (v.started || v.sample != sent.sample)) {
      const bool looped = module.samples[size_t(v.sample - 1)].loop_length_words > 1;
      GusSetSample(v.sample);
      GusStartVoice(v.sample, uint16_t(std::min<uint32_t>(v.position, 0xFFFF)),
                    looped ? 0x08 : 0x00);
      sent.sample = v.sample;
    }
  }
  if (gCore->tempo() != gTimerTempo) SetTickTimer(gCore->tempo());
}

void StartVoices() {
  const protracker::Module& module = gCore->module();
  for (int i = 0; i < protracker::kMaxChannels; ++i) {
    const bool left = i % 4 == 0 || i % 4 == 3;  // the Amiga's sides
    gVoiceLevels[i] = left ? ChannelLevel{64, 0} : ChannelLevel{0, 64};
  }
  // The driver reads the samples where they are: the core's memory.
  int8_t* memory = const_cast<int8_t*>(module.memory.data());
  for (int i = 0; i < module.slots; ++i) {
    const protracker::Sample& s = module.samples[size_t(i)];
    SampleRecord& r = gVoiceSamples[i];
    r.length = int32_t(s.length_words) * 2;
    r.data = r.length > 0 ? memory + s.offset : nullptr;
    // ProTracker plays a looped sample up to its loop's end, then the loop.
    r.loop_start = int32_t(s.loop_start_words) * 2;
    r.loop_end = s.loop_length_words > 1 ? r.loop_start + int32_t(s.loop_length_words) * 2 : 0;
    if (r.loop_end > r.length) r.loop_end = r.length;
    r.volume = s.volume;
  }
  GusLoadSamples(uint8_t(module.channels), gVoiceLevels, uint8_t(module.slots), gVoiceSamples);
  gCore->SetRate(kVoiceRate);
  GusTimerStart(50, FarAddress(CoreVoiceTick, "CoreVoiceTick"));
  SetTickTimer(gCore->tempo());
}

bool CoreEnded() {
  return gEnded;
}

void CoreJump(int order) {
  gSong->Jump(order);
  gEnded = false;
  gTickFrames = gTickAt = 0;  // the rest of the tick is dropped
}

LivePosition CoreSounding() {
  return gAt;
}

}  // namespace

void PlayCoreProgram() {
  ChooseDevice();
  RoundRate();
  CrossFeed = 0;  // the core's own panning: the Amiga's sides
  gCore = gDeviceRun.core;
  gCore->Restart();
  CoreSong song(*gCore, *gDeviceRun.map);
  gSong = &song;
  if (Device == kDeviceUltraSound) {
    StartVoices();
  } else {
    StartMixing();
  }
  gDeviceRun.stats->device = DescribeDevice();
  ForegroundHooks hooks;
  hooks.ended = CoreEnded;
  hooks.jump = CoreJump;
  hooks.sounding = CoreSounding;
  hooks.song_length = gCore->song_length();
  RunForeground(hooks);
  DriverStop();
  if (Device != kDeviceUltraSound) FreeMem(gAllocation, gAllocationBytes);
  gSong = nullptr;
  gCore = nullptr;
  Halt(0);
}

}  // namespace modtool
