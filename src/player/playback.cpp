// Playback: detection of the output device in the order UltraSound, Sound
// Blaster, PC speaker (or the DAC build's printer-port DAC); the mixing
// format for the Sound Blaster's DSP version; the rate each device can play; and the
// start and stop of the player on the chosen driver. Depends on the loader,
// the player core, the mixer's output buffer and the four drivers.
#include "player/playback.h"

#include "machine/program_data.h"
#include "machine/runtime.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/player.h"
#include "sound/dac_driver.h"
#include "sound/gus_driver.h"
#include "sound/pc_hw.h"
#include "sound/sb_driver.h"
#include "sound/speaker_driver.h"

uint8_t DacBuild = 0;

PROGRAM_DATA(DacBuild);

void SbChooseFormat() {
  CrossFeed = 1;
  if (DspMajor >= 4) {
    MixRate = 44100;
    Stereo = 1;
    SixteenBit = 1;
  } else {
    MixRate = (DspMajor == 2 && DspMinor > 0) ? 44100 : 22050;
    Stereo = DspMajor == 3 ? 1 : 0;
    SixteenBit = 0;
  }
}

void DetectDevice() {
  if (GusDetect()) {
    Device = kDeviceUltraSound;
    GusReset();
    return;
  }
  if (SbDetect()) {
    if (SbIrq != 0) {
      Device = kDeviceSoundBlaster;
      SbChooseFormat();
      return;
    }
    // A card whose interrupt line the probe cannot find would take the
    // timer's vector; it is passed over like a card that does not answer,
    // and the program says so (the one message of this kind).
    WriteStandardError("Sound Blaster found, but no interrupt line answers: not used");
  }
  Device = kDeviceSpeaker;
  MixRate = 18000;
  Stereo = 0;
  SixteenBit = 0;
}

void ChooseDevice() {
  if (!DacBuild) {
    DetectDevice();
    return;
  }
  // The DAC build: 8-bit mono like the speaker, at the highest rate its
  // driver takes (24000 Hz asked, 24350 from the timer).
  Device = kDeviceDac;
  MixRate = 24000;
  Stereo = 0;
  SixteenBit = 0;
}

void RoundRate() {
  switch (Device) {
    case kDeviceSoundBlaster: {
      const auto tc = uint8_t((256 - 1000000 / MixRate) % 256);
      MixRate = uint16_t(1000000 / (256 - tc));
      return;
    }
    case kDeviceSpeaker:
    case kDeviceDac: {
      const uint16_t limit = Device == kDeviceSpeaker ? 19000 : 24000;
      if (MixRate > limit) MixRate = limit;
      MixRate = uint16_t(kTimerClockHz / (kTimerClockHz / MixRate));
      return;
    }
    default:
      return;
  }
}

void DriverStart() {
  DriverStartBuffer(OutputBuffer, HalfBytes, FarAddress(BufferDone, "BufferDone"));
}

void DriverStartBuffer(FarPtr buffer, uint16_t half_bytes, FarPtr handler) {
  switch (Device) {
    case kDeviceSoundBlaster:
      SbStereo = Stereo != 0;
      Sb16Bit = SixteenBit != 0;
      // Kept on purpose: a DSP 3.xx in stereo plays 22727 frames a second of
      // a mix made for 22222, so the music comes out 2.3% sharp and fast.
      SbStart(buffer, half_bytes, MixRate, handler);
      return;
    case kDeviceSpeaker:
      SpeakerStart(buffer, half_bytes, MixRate, handler);
      return;
    case kDeviceDac:
      DacStart(buffer, half_bytes, MixRate, handler, 1);
      return;
    default:
      return;
  }
}

void DriverStop() {
  switch (Device) {
    case kDeviceSoundBlaster:
      SbStop();
      return;
    case kDeviceUltraSound:
      GusTimerStop();
      GusReset();
      return;
    case kDeviceSpeaker:
      SpeakerStop();
      return;
    case kDeviceDac:
      DacStop();
      return;
    default:
      return;
  }
}

void PlayerStart(SongRecord& song) {
  SongRewind(song);
  ChannelsReset();
  TickBusy = 0;
  RoundRate();
  if (Device == kDeviceUltraSound) {
    GusLoadSamples(song.ChannelCount, song.ChannelLevels, song.SampleCount, song.Samples);
    GusTimerStart(50, FarAddress(PlayerTick, "PlayerTick"));
    return;
  }
  OutputSetup();
  DriverStart();
}

void PlayerStop() {
  DriverStop();
  if (Device != kDeviceUltraSound) OutputRelease();
}

void SoundStart() {
  ChooseDevice();
  SongReset(Song);
  LoadModule(Song);
  if (LoadError != 0) {
    WriteLn(LoadErrorText(LoadError));
    Halt(2);
  }
  PlayerStart(Song);
}

void SoundStop() {
  PlayerStop();
  SongFree(Song);
}
