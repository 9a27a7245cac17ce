// Exact integration of a timed level into filtered 48 kHz frames.
#include "machine/devices/level_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "machine/sink.h"

namespace machine {

namespace {

constexpr uint32_t kSlicesPerFrame = 4;
constexpr double kSliceRate = double(kSinkAudioRate) * kSlicesPerFrame;

// Start of slice i: i / 192000 s = i x 15625000 / 3 ps.
VTime SliceStart(uint64_t i) {
  return VTime(u128(i) * 15625000 / 3);
}

// The slice that t lies in: the last i with SliceStart(i) <= t.
uint64_t SliceAt(VTime t) {
  return uint64_t((u128(t) * 3 + 2) / 15625000);
}

// The two lengths a slice has (15625000 / 3 ps, rounded down or up).
constexpr VTime kSliceLengths[2] = {5208333, 5208334};

// memcpy, not std::bit_cast: the web build's libc++ has none.
bool SameBits(double a, double b) {
  uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

}  // namespace

void LevelOutput::Reset(std::string_view name, AreaFn area, SteadyFn steady, void* ctx,
                        const LevelFilter& f) {
  *this = LevelOutput{};
  area_ = area;
  steady_ = steady;
  ctx_ = ctx;
  gain_ = f.gain;
  if (f.highpass_hz > 0) {
    const double rc = 1.0 / (2 * std::numbers::pi * f.highpass_hz);
    hp_a_ = rc / (rc + 1.0 / kSliceRate);
  }
  if (f.lowpass_hz > 0) {
    // Butterworth sections (RBJ low-pass): section k of order n has
    // Q = 1 / (2 cos((2k + 1) pi / 2n)).
    lp_sections_ = std::clamp(f.lowpass_order / 2, 1, 4);
    const int order = 2 * lp_sections_;
    const double w = 2 * std::numbers::pi * f.lowpass_hz / kSliceRate;
    for (int s = 0; s < lp_sections_; ++s) {
      const double q = 1.0 / (2 * std::cos((2 * s + 1) * std::numbers::pi / (2 * order)));
      const double alpha = std::sin(w) / (2 * q);
      const double c = std::cos(w), a0 = 1 + alpha;
      Biquad& b = lp_[s];
      b.b0 = (1 - c) / 2 / a0;
      b.b1 = (1 - c) / a0;
      b.b2 = b.b0;
      b.a1 = -2 * c / a0;
      b.a2 = (1 - alpha) / a0;
    }
  }
  source_ = AudioAddSource(name, Render, this, AudioRate{kSinkAudioRate, 1});
  // The first frame (before power-on) is silence: it is what the one-frame
  // lag puts in front of the sound.
  slices_.assign(kSlicesPerFrame, 0.0f);
}

double LevelOutput::Filter(double x) {
  if (hp_a_ > 0) {
    const double y = hp_a_ * (hp_y_ + x - hp_x_);
    hp_x_ = x;
    hp_y_ = y;
    x = y;
  }
  for (int s = 0; s < lp_sections_; ++s) x = lp_[s].Run(x);
  return x * gain_;
}

bool LevelOutput::FilterState::operator==(const FilterState& o) const {
  return std::memcmp(this, &o, sizeof o) == 0;
}

LevelOutput::FilterState LevelOutput::State() const {
  FilterState s{hp_x_, hp_y_, {}};
  for (int i = 0; i < 4; ++i) s.z[i][0] = lp_[i].z1, s.z[i][1] = lp_[i].z2;
  return s;
}

// The whole slices up to t at once, when the filter has settled on the level
// that each of them would feed it; false when it cannot.
bool LevelOutput::SkipSettled(VTime t) {
  if (!settled_ || acc_to_ != SliceStart(slice_)) return false;
  const uint64_t last = SliceAt(t);
  if (last <= slice_) return false;
  // Each slice's input as the loop below computes it, for both lengths.
  for (VTime length : kSliceLengths) {
    const double level = (0.0 + area_(ctx_, acc_to_, acc_to_ + length)) / double(length);
    if (!SameBits(level, settled_level_)) return false;
  }
  const uint64_t n = last - slice_;
  slices_.insert(slices_.end(), size_t(n), settled_out_);
  settled_slices_ += n;
  slice_ = last;
  acc_ = 0;
  acc_to_ = SliceStart(last);
  return true;
}

void LevelOutput::Advance(VTime t) {
  if (t <= acc_to_) return;
  const bool steady = steady_ && steady_(ctx_);
  if (!(steady && SkipSettled(t))) {
    for (;;) {
      const VTime end = SliceStart(slice_ + 1);
      if (end > t) break;
      const double area = acc_ + area_(ctx_, acc_to_, end);
      const double level = area / double(end - SliceStart(slice_));
      if (steady) {
        const FilterState before = State();
        const float out = float(Filter(level));
        slices_.push_back(out);
        settled_ = State() == before;
        settled_level_ = level;
        settled_out_ = out;
      } else {
        slices_.push_back(float(Filter(level)));
        settled_ = false;
      }
      ++slice_;
      acc_ = 0;
      acc_to_ = end;
      if (steady && SkipSettled(t)) break;
    }
  }
  acc_ += area_(ctx_, acc_to_, t);
  acc_to_ = t;
}

void LevelOutput::Render(void* self, VTime t) {
  auto& o = *static_cast<LevelOutput*>(self);
  o.Advance(t);
  const size_t n = AudioFramesDue(o.source_, t);
  if (n == 0) return;
  o.out_.resize(2 * n);
  for (size_t f = 0; f < n; ++f) {
    float v = o.last_;
    if (o.slices_.size() - o.head_ >= kSlicesPerFrame) {
      float sum = 0;
      for (uint32_t k = 0; k < kSlicesPerFrame; ++k) sum += o.slices_[o.head_ + k];
      o.head_ += kSlicesPerFrame;
      v = sum / kSlicesPerFrame;
    }
    // Otherwise (only after the bus starts a new segment) the last frame is
    // held.
    o.last_ = v;
    o.out_[2 * f] = v;
    o.out_[2 * f + 1] = v;
  }
  // A frame held above would leave a whole frame waiting; drop it, so the
  // lag stays one frame.
  while (o.slices_.size() - o.head_ >= kSlicesPerFrame) o.head_ += kSlicesPerFrame;
  o.slices_.erase(o.slices_.begin(), o.slices_.begin() + long(o.head_));
  o.head_ = 0;
  AudioWrite(o.source_, o.out_.data(), n);
}

}  // namespace machine
