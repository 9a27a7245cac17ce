// The audio bus: where every sound device of the virtual PC delivers its
// output, and the one place that talks to the host's OnAudio.
//
// Each device is a source that renders its own output, at its own native
// rate, up to a given virtual time. A device renders up to now (it calls its
// own render function with Now()) before any register write changes its
// sound, and the bus asks every source to render up to now at each of its
// ticks (every kAudioTickMs of virtual time) and at the end of a run. The bus
// sums the sources, converts them to 48 kHz stereo (libsoxr, one resampler
// per channel of each source) and hands the result to CurrentSink().OnAudio
// in order: output frame k is the sound at virtual time k / 48000 s. A
// source whose native rate is 48 kHz (the speaker's averaging) bypasses the
// resampler. Where the sink takes no sound (Sink::Takes, read at every
// tick), the frames are passed over: no resampler runs up to kSinkSoundLead
// before the time the sink takes sound from, nothing is mixed or handed out
// before it.
//
// Samples are interleaved stereo floats, left first, where 1.0 is the full
// scale of the host's int16 output; the bus clips the sum.
//
// Timing of a source: its frames follow each other at its rate from the start
// of the current segment (power-on, or the last AudioSetRate). Frame n of a
// segment starting at s covers [s + n / rate, s + (n + 1) / rate) and is due
// once that interval has begun, so rendering "up to t" writes exactly
// AudioFramesDue(source, t) frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "machine/types.h"

namespace machine {

// A rate in frames per second, as an exact fraction (the Sound Blaster's
// 1000000 / (256 - tc), the UltraSound's 617400 / voices).
struct AudioRate {
  uint32_t num = 48000;
  uint32_t den = 1;
  constexpr double hz() const { return double(num) / double(den); }
  constexpr bool operator==(const AudioRate&) const = default;
};

// Renders the source's output up to virtual time t: the source writes
// AudioFramesDue(source, t) frames with AudioWrite (or AudioWriteSilence).
// A render to a time already reached writes nothing.
using AudioRenderFn = void (*)(void* ctx, VTime t);

struct AudioSource;

// Adds a source at power-on (from a device's reset, after AudioReset). Its
// first segment starts at the current virtual time. The bus keeps the
// pointer until the next AudioReset.
AudioSource* AudioAddSource(std::string_view name, AudioRenderFn render, void* ctx, AudioRate rate);

// Changes the source's native rate from now on: the source is rendered up to
// now at the old rate first, then a new segment starts at Now().
void AudioSetRate(AudioSource* source, AudioRate rate);
AudioRate AudioSourceRate(const AudioSource* source);

// Frames of the source that are due by time t and not yet written.
size_t AudioFramesDue(const AudioSource* source, VTime t);
// Frames written in the current segment, and the virtual time at which
// frame n of the segment begins (a device's own sample clock).
uint64_t AudioFramesWritten(const AudioSource* source);
VTime AudioFrameTime(const AudioSource* source, uint64_t n);

// Appends frames to the source's output (interleaved stereo, 2 x frames
// floats).
void AudioWrite(AudioSource* source, const float* stereo, size_t frames);
void AudioWriteSilence(AudioSource* source, size_t frames);

// Up to this virtual time nothing a source writes reaches the sink (0: from
// power-on, what it writes may): it is kSinkSoundLead before the time the
// sink takes sound from, as read at the last tick. A source whose frames
// change nothing else (no state the program can see) may pass over the
// frames that are due by then with AudioPassOver instead of making them,
// and make them again after it.
VTime AudioUntakenUntil();
// Counts frames as written without making them (see AudioUntakenUntil).
void AudioPassOver(AudioSource* source, size_t frames);

// Renders every source up to now and hands everything the resamplers have
// produced to the host. With final, the resamplers are drained, so that the
// host has received the sound up to Now() exactly (SoundHardwareFlush); the
// sources then go on in new segments.
void AudioUpdate(bool final);

// Output frames handed to the host, or passed over where the sink takes no
// sound (SinkTakes), since power-on. During OnAudio it counts the frames of
// that call: the call's first frame is output frame AudioFramesOut() - frames.
uint64_t AudioFramesOut();

constexpr uint32_t kAudioTickMs = 10;

// Power-on: no sources, output position 0, the bus's tick scheduled.
// Called by SoundHardwareReset before the devices add their sources.
void AudioReset();

}  // namespace machine
