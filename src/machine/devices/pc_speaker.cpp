// The PC speaker as sound: the speaker input (channel 2's output AND port
// 61h bit 1, from the timer model) is integrated exactly over every slice of
// time, so a pulse-width-modulated output is heard as its average level. The
// cone's inertia is a sixth-order low-pass at 6 kHz, which also removes the
// PWM carrier (about -57 dB at 18 kHz); the amplifier's coupling removes the DC gently (5 Hz).
// Depends on the timer (pit.h), which calls us before each change of
// channel 2 or port 61h.
#include "machine/devices/pc_speaker.h"

#include "machine/clock.h"
#include "machine/devices/level_output.h"
#include "machine/devices/pit.h"

namespace machine {

namespace {

LevelOutput gSpeaker;

double HighArea(void*, VTime a, VTime b) {
  return double(PitSpeakerHighTime(a, b));
}

// Port 61h's speaker bit off: the input is low however channel 2 runs.
bool Silent(void*) {
  return !(PitPort61() & 0x02);
}

void BeforeChange(void*) {
  gSpeaker.Advance(Now());
}

}  // namespace

void PcSpeakerReset() {
  gSpeaker.Reset(
      "speaker", HighArea, Silent, nullptr,
      LevelFilter{.highpass_hz = 5, .lowpass_hz = 6000, .lowpass_order = 6, .gain = 0.8});
  PitSetSpeakerListener(BeforeChange, nullptr);
}

}  // namespace machine
