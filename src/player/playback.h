// Playback: the output device and format chosen by detection
// (output_format.h), start-up and shutdown of playback.
#pragma once

#include <cstdint>

#include "machine/types.h"
// Device, MixRate and the format flags that playback chooses.
#include "player/output_format.h"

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
// Starts the chosen device on the mixer's OutputBuffer, with BufferDone after
// each half.
void DriverStart();
// Starts the Sound Blaster, the speaker or the DAC (whichever Device is)
// playing `buffer`'s two halves of half_bytes at MixRate in the chosen
// format, calling `handler` after each half; the UltraSound plays no buffer.
void DriverStartBuffer(FarPtr buffer, uint16_t half_bytes, FarPtr handler);
void DriverStop();
