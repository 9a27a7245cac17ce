// The ProTracker core's voices and mixer: register latching at DMA start
// and at each block's end, 32.32 fixed-point stepping, three interpolations.
#include "protracker/paula.h"

#include <algorithm>
#include <utility>

namespace protracker {

namespace {

int16_t Clip(int64_t v) {
  return int16_t(std::clamp<int64_t>(v, -32768, 32767));
}

}  // namespace

void Paula::Reset(int voices, const std::vector<int8_t>* memory,
                  std::vector<uint32_t> sample_starts) {
  voices_.assign(size_t(voices), Voice{});
  for (size_t i = 0; i < voices_.size(); ++i) voices_[i].pan = i % 4 == 0 || i % 4 == 3 ? 0 : 255;
  memory_ = memory;
  readable_ = memory->size() > kBlockReach ? uint32_t(memory->size() - kBlockReach) : 0;
  sample_starts_ = std::move(sample_starts);
}

void Paula::SetRate(uint32_t rate_hz) {
  rate_ = rate_hz;
  for (Voice& v : voices_) UpdateStep(v);
}

void Paula::SetData(int v, uint32_t address, uint8_t sample) {
  // An address the memory cannot hold a block at reads the silent start.
  voices_[size_t(v)].address = address <= readable_ ? address : 0;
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

void Paula::SetShortestPeriod(uint16_t period) {
  shortest_period_ = std::max<uint16_t>(period, 1);
  for (Voice& v : voices_) UpdateStep(v);
}

void Paula::SetPan(int v, uint8_t pan) {
  voices_[size_t(v)].pan = pan;
}

void Paula::SetVolume(int v, uint8_t volume) {
  voices_[size_t(v)].volume = std::min<uint8_t>(volume, 64);
}

void Paula::StartDma(int v) {
  Voice& voice = voices_[size_t(v)];
  voice.position = 0;
  voice.started = true;
  voice.dma = true;
  voice.queued = false;
  Latch(voice);
}

void Paula::QueueBlock(int v, uint32_t address, uint16_t words, uint8_t sample) {
  Voice& voice = voices_[size_t(v)];
  voice.queued = address <= readable_;
  voice.queued_address = address;
  voice.queued_length = words;
  voice.queued_sample = sample;
}

bool Paula::TakeStarted(int v) {
  Voice& voice = voices_[size_t(v)];
  const bool started = voice.started;
  voice.started = false;
  return started;
}

void Paula::Latch(Voice& v) const {
  const bool queued = v.queued;
  v.queued = false;
  v.block = queued ? v.queued_address : v.address;
  const uint16_t length = queued ? v.queued_length : v.length;
  // A length of 0 counts down from 65536 words, as Paula's counter does.
  v.block_bytes = length == 0 ? 2 * 65536 : uint32_t(length) * 2;
  v.block_sample = queued ? v.queued_sample : v.sample;
  v.sample_start = v.block_sample >= 1 && v.block_sample <= sample_starts_.size()
                       ? sample_starts_[v.block_sample - 1]
                       : 0;
}

void Paula::UpdateStep(Voice& v) const {
  // Paula's period counter runs 65536 clocks for a period of 0; ProTracker's
  // slides stop at 113, and a period below it (a vibrato's swing, a damaged
  // file) plays as 113 (or a PC tracker's module's shortest).
  const uint64_t period = v.period == 0 ? 65536 : std::max<uint64_t>(v.period, shortest_period_);
  v.step = (uint64_t(kPaulaClock) << 32) / (period * rate_);
}

bool Paula::SilentWord(const Voice& v) const {
  // The block and the one latched for after it are the same word of two
  // zero bytes (a one-shot sample that has ended, as ProTracker leaves it).
  const int8_t* data = memory_->data();
  return !v.queued && v.block_bytes == 2 && v.length == 1 && v.address == v.block &&
         data[v.block] == 0 && data[v.block + 1] == 0;
}

int Paula::Byte(const Voice& v, int64_t index) const {
  // Past the block's end the next block (the loop) follows; before its start
  // the byte before it in memory, which is the sample's own for a loop.
  if (index >= int64_t(v.block_bytes)) {
    const uint32_t bytes = v.length == 0 ? 2 * 65536 : uint32_t(v.length) * 2;
    return (*memory_)[v.address + uint32_t(index - int64_t(v.block_bytes)) % bytes];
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
    while ((v.position >> 32) >= v.block_bytes) {
      v.position -= uint64_t(v.block_bytes) << 32;
      Latch(v);
    }
  }
}

void Paula::Mix(int16_t* out, size_t frames) {
  sum_.assign(frames * 2, 0);
  for (size_t i = 0; i < voices_.size(); ++i) {
    Voice& v = voices_[i];
    if (!v.dma) continue;
    if (SilentWord(v)) {
      // Nothing to hear, and nothing changes at the word's end: only the
      // place in the word moves on.
      v.position = (v.position + v.step * frames) % (uint64_t{2} << 32);
      continue;
    }
    // A voice at one side mixes straight into it; one between the sides
    // into a buffer of its own first, then into both.
    // A muted voice plays on unheard, into the buffer of its own.
    const bool muted = (muted_ >> (i % 32)) & 1;
    const bool side = (v.pan == 0 || v.pan == 255) && !muted;
    int32_t* sum;
    if (side) {
      sum = sum_.data() + (v.pan == 0 ? 0 : 1);
    } else {
      voice_.assign(frames * 2, 0);
      sum = voice_.data();
    }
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
    if (!side && !muted) {
      const int64_t right = v.pan + 1, left = 256 - right;
      for (size_t f = 0; f < frames; ++f) {
        sum_[2 * f] += int32_t((voice_[2 * f] * left) >> 8);
        sum_[2 * f + 1] += int32_t((voice_[2 * f] * right) >> 8);
      }
    }
  }
  // Two voices a side at full scale fill 16 bits; more channels share them.
  const int64_t gain = (int64_t{4} << 16) / (std::max<int64_t>(4, int64_t(voices_.size())) * 128);
  if (separation_ == 100) {
    for (size_t i = 0; i < frames * 2; ++i) out[i] = Clip((int64_t(sum_[i]) * gain) >> 16);
    return;
  }
  // Each side keeps (100 + separation) / 200 of itself and takes the rest of
  // the other's: 0 is mono, both sides the same.
  const int64_t own = 100 + separation_, other = 100 - separation_;
  for (size_t f = 0; f < frames; ++f) {
    const int64_t l = sum_[2 * f], r = sum_[2 * f + 1];
    out[2 * f] = Clip((((l * own + r * other) / 200) * gain) >> 16);
    out[2 * f + 1] = Clip((((r * own + l * other) / 200) * gain) >> 16);
  }
}

Paula::VoiceView Paula::View(int v) const {
  const Voice& voice = voices_[size_t(v)];
  const uint32_t within = voice.block + uint32_t(voice.position >> 32);
  return VoiceView{voice.period, voice.volume, voice.block_sample,
                   within >= voice.sample_start ? within - voice.sample_start : 0,
                   voice.dma && voice.block_bytes > 2};
}

}  // namespace protracker
