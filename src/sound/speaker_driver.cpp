// The PC speaker driver: channel 2 in mode 0 as a one-shot pulse per sample
// (43h, 42h, 61h); the byte per timer-0 interrupt and the half-buffer
// handler calls are sample_timer's, shared with the DAC driver. Depends on
// sample_timer and the run-time's port I/O.
#include "sound/speaker_driver.h"

#include "machine/runtime.h"
#include "sound/sample_timer.h"

// Falls by one count per sample value from 112 (48) to 143 (17) and flattens
// towards both ends, so that loud passages are softly limited; the largest
// count stays below the channel-0 divisor at 18078 Hz (66).
const uint8_t SpeakerTable[256] = {
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 63, 63, 63, 63, 63, 63,  //
    63, 63, 63, 63, 63, 63, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62,  //
    61, 61, 61, 61, 61, 61, 61, 61, 61, 60, 60, 60, 60, 60, 60, 60,  //
    60, 60, 60, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 58, 58, 58,  //
    58, 58, 58, 58, 58, 58, 58, 57, 57, 57, 57, 57, 57, 57, 57, 57,  //
    57, 56, 56, 56, 56, 56, 56, 56, 56, 55, 55, 55, 55, 55, 54, 54,  //
    54, 54, 53, 53, 53, 53, 52, 52, 52, 51, 51, 50, 50, 49, 49, 48,  //
    48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33,  //
    32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,  //
    17, 16, 16, 15, 15, 14, 14, 13, 13, 13, 12, 12, 12, 12, 11, 11,  //
    11, 11, 10, 10, 10, 10, 10, 9,  9,  9,  9,  9,  9,  9,  9,  9,   //
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  7,  7,  7,  7,   //
    7,  7,  7,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  5,  5,   //
    5,  5,  5,  5,  5,  5,  5,  5,  4,  4,  4,  4,  4,  4,  4,  4,   //
    4,  4,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  2,  2,  2,  2,   //
    2,  2,  2,  2,  2,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,   //
};

namespace {

void SpeakerOn() {
  DisableInterrupts();
  PortOut(0x43, 0x90);                          // channel 2, low byte only, mode 0, binary
  PortOut(0x61, uint8_t(PortIn(0x61) | 0x03));  // gate and speaker data on
  EnableInterrupts();
}

void SpeakerOff() {
  DisableInterrupts();
  PortOut(0x61, uint8_t(PortIn(0x61) & 0xFC));
  PortOut(0x43, 0xB6);  // channel 2, low then high byte, mode 3, binary
  EnableInterrupts();
}

// In mode 0 with low-byte access this one write reloads the count and
// restarts the pulse.
void SpeakerWrite(uint8_t s) {
  PortOut(0x42, SpeakerTable[s]);
}

// Vector 08h, once per sample (sample_timer.h).
void SpeakerInterrupt() {
  SampleTimerStep(SpeakerWrite);
}

}  // namespace

void SpeakerStart(FarPtr buffer, uint16_t halfLength, uint16_t& rate, FarPtr handler) {
  SampleTimerStart(buffer, halfLength, rate, handler,
                   FarAddress(SpeakerInterrupt, "SpeakerInterrupt"));
  SpeakerOn();
}

void SpeakerStop() {
  SpeakerOff();
  SampleTimerStop();
}
