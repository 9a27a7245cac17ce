// The 8253/8254 programmable interval timer at 40h-43h, clocked at
// 1193180 Hz, and system control port B at 61h (channel 2 gate, speaker
// data, channel 2 output). Channel 0 raises IRQ 0 at each rising edge of its
// output; channel 2 drives the PC speaker.
#pragma once

#include <cstdint>

#include "machine/types.h"

namespace machine {

constexpr uint32_t kPitClockHz = 1193180;

// Virtual time of n timer input clocks after t0 (rounded up).
VTime PitTicksToTime(uint64_t ticks);

// The speaker: called before any change to channel 2 or port 61h takes
// effect, so that the speaker can render its sound up to now with the old
// state first.
using PitSpeakerListener = void (*)(void* ctx);
void PitSetSpeakerListener(PitSpeakerListener fn, void* ctx);
// How long, within [a, b), the speaker input (port 61h bit 1 and channel 2's
// output) is high under the current state. a and b lie at or after the last
// change.
VTime PitSpeakerHighTime(VTime a, VTime b);
// From when the speaker input holds its level until channel 2 or port 61h
// next changes (the speaker off, channel 2 stopped, or a one-shot past its
// edge), so that PitSpeakerHighTime over [a, b) for a at or after it depends
// on b - a alone; ~0 in a periodic mode.
VTime PitSpeakerHoldsFrom();

// Channel state for tests: programmed mode, reload count (0 means 65536),
// and port 61h.
uint8_t PitMode(int channel);
uint32_t PitReload(int channel);
uint8_t PitPort61();
uint64_t PitChannel0Edges();

void PitReset();

}  // namespace machine
