// The PC speaker as sound: the speaker input (channel 2's output AND port
// 61h bit 1, from the timer model) is integrated exactly over every slice of
// time, so a pulse-width-modulated output is heard as its average level. The
// cone's inertia is a sixth-order low-pass at 6 kHz, which also removes the
// PWM carrier (about -57 dB at 18 kHz). The coupling to the cone is a
// first-order high-pass at 120 Hz, so switching the speaker on is a click.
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

// Low before a one-shot's edge, high after it, steady while the speaker is
// off or channel 2 stopped; a periodic mode holds nowhere.
VTime HoldsUntil(void*, VTime a) {
  const VTime from = PitSpeakerHoldsFrom();
  if (from == ~VTime{0}) return LevelOutput::kNoHold;
  return a < from ? from : LevelOutput::kHoldsOn;
}

void BeforeChange(void*) {
  gSpeaker.Advance(Now());
}

}  // namespace

void PcSpeakerReset() {
  gSpeaker.Reset(
      "speaker", HighArea, HoldsUntil, nullptr,
      // Sound behaviour: coupled at 120 Hz like a real speaker (at 5 Hz, switching on thumped).
      LevelFilter{.highpass_hz = 120, .lowpass_hz = 6000, .lowpass_order = 6, .gain = 0.8});
  PitSetSpeakerListener(BeforeChange, nullptr);
}

}  // namespace machine
