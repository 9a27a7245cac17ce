// The output device and the mixing format that playback chose: which device
// plays, at what rate, and in which sample format. Set by playback at the
// start; read by the player's tick (the software mix or the UltraSound's
// voices), the mixer's output buffer and the drivers' start. Depends on
// nothing.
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
