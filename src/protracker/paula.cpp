// The ProTracker core's voices and mixer: register latching at DMA start
// and at each block's end, 32.32 fixed-point stepping, three interpolations.
#include "protracker/paula.h"

#include <algorithm>
#include <utility>

namespace protracker {

namespace {

// The shortest period the mixer plays: ProTracker's slides stop at 113, and
// a period below it (a vibrato's swing, a damaged file) plays as 113.
constexpr uint16_t kShortestPeriod = 113;

int16_t Clip(int64_t v) {
  return int16_t(std::clamp<int64_t>(v, -32768, 32767));
}

}  // namespace

void Paula::Reset(int voices, const std::vector<int8_t>* memory,
                  std::vector<uint32_t> sample_starts) {
  voices_.assign(size_t(voices), Voice{});
  memory_ = memory;
  sample_starts_ = std::move(sample_starts);
}

void Paula::SetRate(uint32_t rate_hz) {
  rate_ = rate_hz;
  for (Voice& v : voices_) UpdateStep(v);
}

void Paula::SetData(int v, uint32_t address, uint8_t sample) {
  voices_[size_t(v)].address = address;
  voices_[size_t(v)].sample = sample;
}

void Paula::SetLength(int v, uint16_t words) {
  voices_[size_t(v)].length = words;
}

void Paula::SetPeriod(int v, uint16_t period) {
  Voice& voice = voices_[size_t(v)];
  if (voice.period == period) return;
  voice.period = period;
  UpdateStep(voice);
}

void Paula::SetVolume(int v, uint8_t volume) {
  voices_[size_t(v)].volume = std::min<uint8_t>(volume, 64);
}

void Paula::StartDma(int v) {
  Voice& voice = voices_[size_t(v)];
  voice.position = 0;
  voice.started = true;
  Latch(voice);
}

bool Paula::TakeStarted(int v) {
  Voice& voice = voices_[size_t(v)];
  const bool started = voice.started;
  voice.started = false;
  return started;
}

void Paula::Latch(Voice& v) const {
  // A block that a damaged file's loop or sample offset puts past the end
  // of the sample memory ends where the memory does (the Amiga played
  // whatever lay beyond): the mixer reads nothing outside it.
  const size_t size = memory_ ? memory_->size() : 0;
  v.block = v.address < size ? v.address : 0;
  v.block_bytes =
      v.address < size ? uint32_t(std::min<size_t>(uint32_t(v.length) * 2, size - v.address)) : 0;
  v.block_sample = v.sample;
  v.sample_start =
      v.sample >= 1 && v.sample <= sample_starts_.size() ? sample_starts_[v.sample - 1] : 0;
  // A block of one word is ProTracker's "no loop": the Amiga repeats those
  // two bytes (silence in a well-made sample); the voice falls silent.
  // A length of 0 (65536 words on the Amiga) only comes from damaged files.
  v.active = v.length > 1 && v.block_bytes > 0;
}

void Paula::UpdateStep(Voice& v) const {
  // A period of 0 (ProTracker's table for a note below its range) holds the
  // voice where it is.
  if (v.period == 0) {
    v.step = 0;
    return;
  }
  const uint64_t period = std::max(v.period, kShortestPeriod);
  v.step = (uint64_t(kPaulaClock) << 32) / (period * rate_);
}

int Paula::Byte(const Voice& v, int64_t index) const {
  // Past the block's end the next block (the loop) follows; before its start
  // the byte before it in memory, which is the sample's own for a loop.
  if (index >= int64_t(v.block_bytes)) {
    if (v.length <= 1) return 0;
    const uint32_t bytes = uint32_t(v.length) * 2;
    const size_t at = size_t(v.address) + uint32_t(index - int64_t(v.block_bytes)) % bytes;
    return at < memory_->size() ? (*memory_)[at] : 0;
  }
  if (index < 0) return v.block > 0 ? (*memory_)[v.block - 1] : 0;
  return (*memory_)[v.block + uint32_t(index)];
}

template <Interpolation kind>
void Paula::MixVoice(Voice& v, int32_t* sum, size_t frames) const {
  const int32_t volume = v.volume;
  const int8_t* data = memory_->data();
  for (size_t f = 0; f < frames; ++f, sum += 2) {
    const uint32_t whole = uint32_t(v.position >> 32);
    const int s0 = data[v.block + whole];
    int32_t value;  // 8.8
    if constexpr (kind == Interpolation::kNone) {
      value = s0 * 256;
    } else {
      const int32_t t = int32_t((v.position >> 24) & 0xFF);  // 8 bits of fraction
      const int s1 = whole + 1 < v.block_bytes ? data[v.block + whole + 1] : Byte(v, whole + 1);
      if constexpr (kind == Interpolation::kLinear) {
        value = s0 * 256 + (s1 - s0) * t;
      } else {
        // Catmull-Rom through the bytes either side.
        const int sm = Byte(v, int64_t(whole) - 1);
        const int s2 = Byte(v, int64_t(whole) + 2);
        const float x = float(t) / 256.0f;
        const float c = 0.5f * float(s1 - sm);
        const float b = float(sm) - 2.5f * float(s0) + 2.0f * float(s1) - 0.5f * float(s2);
        const float a = 0.5f * float(s2 - sm) + 1.5f * float(s0 - s1);
        value = int32_t((((a * x + b) * x + c) * x + float(s0)) * 256.0f);
      }
    }
    *sum += value * volume;
    v.position += v.step;
    if ((v.position >> 32) < v.block_bytes) continue;
    while ((v.position >> 32) >= v.block_bytes) {
      v.position -= uint64_t(v.block_bytes) << 32;
      Latch(v);
      if (!v.active) return;
    }
  }
}

void Paula::Mix(int16_t* out, size_t frames) {
  sum_.assign(frames * 2, 0);
  for (size_t i = 0; i < voices_.size(); ++i) {
    Voice& v = voices_[i];
    if (!v.active || v.step == 0) continue;
    int32_t* sum = sum_.data() + ((i % 4 == 0 || i % 4 == 3) ? 0 : 1);
    switch (interpolation_) {
      case Interpolation::kNone:
        MixVoice<Interpolation::kNone>(v, sum, frames);
        break;
      case Interpolation::kLinear:
        MixVoice<Interpolation::kLinear>(v, sum, frames);
        break;
      case Interpolation::kCubic:
        MixVoice<Interpolation::kCubic>(v, sum, frames);
        break;
    }
  }
  // Two voices a side at full scale fill 16 bits; more channels share them.
  const int64_t gain = (int64_t{4} << 16) / (std::max<int64_t>(4, int64_t(voices_.size())) * 128);
  for (size_t i = 0; i < frames * 2; ++i) out[i] = Clip((int64_t(sum_[i]) * gain) >> 16);
}

Paula::VoiceView Paula::View(int v) const {
  const Voice& voice = voices_[size_t(v)];
  const uint32_t within = voice.block + uint32_t(voice.position >> 32);
  return VoiceView{voice.period, voice.volume, voice.block_sample,
                   within >= voice.sample_start ? within - voice.sample_start : 0, voice.active};
}

}  // namespace protracker
