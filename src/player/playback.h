// Playback: the output device and format chosen by detection,
// start-up and shutdown of playback.
#pragma once

#include <cstdint>

// 0 Sound Blaster, 1 UltraSound, 2 PC speaker, 3 parallel-port DAC.
extern uint8_t Device;
// The output rate in Hz for software mixing.
extern uint16_t MixRate;
// Output format flags.
extern uint8_t Stereo;
extern uint8_t SixteenBit;
extern uint8_t CrossFeed;

constexpr uint8_t kDeviceSoundBlaster = 0;
constexpr uint8_t kDeviceUltraSound = 1;
constexpr uint8_t kDeviceSpeaker = 2;
constexpr uint8_t kDeviceDac = 3;

// The program as built for a DAC on the first printer port. A DAC cannot
// answer a detection, so detection never chooses it; this build plays
// through it instead of detecting (0, the ordinary build, detects). Whoever
// runs the program for a machine set-up with such a DAC sets it first.
extern uint8_t DacBuild;

// Detects the device, loads the module (SoundModule) and starts playback; a load
// error ends the program with its message and exit code 2.
void SoundStart();
// Stops the device and releases the module.
void SoundStop();

struct SongRecord;

// Playback's steps.
// Chooses Device and the format: UltraSound, Sound Blaster (one whose IRQ
// probe finds no line is passed over, with a line on standard error), else
// the speaker.
void DetectDevice();
// DetectDevice, or in the DAC build the printer-port DAC.
void ChooseDevice();
void SbChooseFormat();
// MixRate as the chosen device can play it.
void RoundRate();
void PlayerStart(SongRecord& song);
void PlayerStop();
void DriverStart();
void DriverStop();
