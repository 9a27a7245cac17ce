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

// Start of slice i: i / 192000 s = i x 15625000 / 3 ps, rounded down, which
// is i x 5208333 + i / 3 (15625000 = 3 x 5208333 + 1).
VTime SliceStart(uint64_t i) {
  return VTime(i * 5208333 + i / 3);
}

// The slice that t lies in: the last i with SliceStart(i) <= t.
uint64_t SliceAt(VTime t) {
  // In 64 bits while 3t + 2 fits (the first 71 days): no 128-bit division.
  if (t < (VTime{1} << 62)) return (t * 3 + 2) / 15625000;
  return uint64_t((u128(t) * 3 + 2) / 15625000);
}

// The two lengths a slice has (15625000 / 3 ps, rounded down or up): slice
// i is the longer one when i % 3 == 2.
constexpr VTime kSliceLengths[2] = {5208333, 5208334};

// Slices filtered in one run at most (the inputs' buffer).
constexpr size_t kRunSlices = 192;

// A run watching for a settled state tests every this many slices, and its
// last.
constexpr size_t kWatchEvery = 4;

// Bit for bit (through memcpy, not std::bit_cast: the web build's library
// lacks it; either compiles to moves).
uint64_t Bits(double a) {
  uint64_t x;
  std::memcpy(&x, &a, sizeof x);
  return x;
}

bool SameBits(double a, double b) {
  return Bits(a) == Bits(b);
}

}  // namespace

void LevelOutput::Reset(std::string_view name, AreaFn area, HoldsUntilFn holds_until, void* ctx,
                        const LevelFilter& f) {
  *this = LevelOutput{};
  area_ = area;
  holds_until_ = holds_until;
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
  // The filter's form, chosen once: with or without the high-pass, 0 to 4
  // low-pass sections, watching for a settled state (a held level) or not.
  static constexpr RunFn kRuns[2][2][5] = {
      {{Run<false, 0, false>, Run<false, 1, false>, Run<false, 2, false>, Run<false, 3, false>,
        Run<false, 4, false>},
       {Run<true, 0, false>, Run<true, 1, false>, Run<true, 2, false>, Run<true, 3, false>,
        Run<true, 4, false>}},
      {{Run<false, 0, true>, Run<false, 1, true>, Run<false, 2, true>, Run<false, 3, true>,
        Run<false, 4, true>},
       {Run<true, 0, true>, Run<true, 1, true>, Run<true, 2, true>, Run<true, 3, true>,
        Run<true, 4, true>}}};
  for (int watch = 0; watch < 2; ++watch) run_[watch] = kRuns[watch][hp_a_ > 0][lp_sections_];
  source_ = AudioAddSource(name, Render, this, AudioRate{kSinkAudioRate, 1});
  // The first frame (before power-on) is silence: it is what the one-frame
  // lag puts in front of the sound.
  slices_.assign(kSlicesPerFrame, 0.0f);
}

template <bool kHighpass, int kSections, bool kWatch>
size_t LevelOutput::Run(LevelOutput& o, const double* in, float* out, size_t n, bool& same) {
  // The state in locals, so that it stays in registers over the run.
  const double hp_a = o.hp_a_, gain = o.gain_;
  double hp_x = o.hp_x_, hp_y = o.hp_y_;
  Biquad lp[kSections > 0 ? kSections : 1];
  for (int s = 0; s < kSections; ++s) lp[s] = o.lp_[s];
  // The state's bits, to see whether a slice changed it.
  auto bits = [&](double(&state)[2 + 2 * kSections]) {
    state[0] = hp_x, state[1] = hp_y;
    for (int s = 0; s < kSections; ++s) state[2 + 2 * s] = lp[s].z1, state[3 + 2 * s] = lp[s].z2;
  };
  auto step = [&](double x) {
    if constexpr (kHighpass) {
      const double y = hp_a * (hp_y + x - hp_x);
      hp_x = x;
      hp_y = y;
      x = y;
    }
    for (int s = 0; s < kSections; ++s) x = lp[s].Run(x);
    return float(x * gain);
  };
  same = false;
  size_t i = 0;
  while (i < n) {
    // Watched every few slices and at the run's end: a slice that leaves
    // the state as it found it leaves it so for every further slice of the
    // same input, so the slices in between give the settled output anyway.
    const size_t stop = kWatch ? std::min(n, (i / kWatchEvery + 1) * kWatchEvery) : n;
    for (; i + 1 < stop; ++i) out[i] = step(in[i]);
    double before[2 + 2 * kSections];
    if constexpr (kWatch) bits(before);
    out[i] = step(in[i]);
    ++i;
    if constexpr (kWatch) {
      double after[2 + 2 * kSections];
      bits(after);
      uint64_t changed = 0;
      for (int k = 0; k < 2 + 2 * kSections; ++k) changed |= Bits(before[k]) ^ Bits(after[k]);
      if (changed == 0) {
        same = true;
        break;
      }
    }
  }
  for (int s = 0; s < kSections; ++s) {
    o.lp_[s].z1 = lp[s].z1;
    o.lp_[s].z2 = lp[s].z2;
  }
  o.hp_x_ = hp_x;
  o.hp_y_ = hp_y;
  return i;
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
  held_ += n;  // after slices_, each settled_out_
  settled_slices_ += n;
  slice_ = last;
  acc_ = 0;
  acc_to_ = SliceStart(last);
  return true;
}

void LevelOutput::PassOver(VTime t) {
  acc_to_ = t;
  settled_ = false;
  passed_over_ = true;
}

void LevelOutput::EndPassOver() {
  passed_over_ = false;
  // The slice under way starts from nothing: like the slices before it, it
  // is long forgotten by the time anyone hears the sound.
  slice_ = SliceAt(acc_to_);
  acc_ = 0;
  // The slices since the last frame written wait as silence (frame k holds
  // slices 4k - 4 to 4k - 1, frame 0 the silence before power-on), so that
  // the frames keep their slices when the filter runs again.
  const uint64_t pending = slice_ + kSlicesPerFrame;
  const uint64_t consumed = kSlicesPerFrame * AudioFramesWritten(source_);
  slices_.assign(pending > consumed ? size_t(pending - consumed) : 0, 0.0f);
  head_ = 0;
  held_ = 0;
}

void LevelOutput::FlushHeld() {
  slices_.insert(slices_.end(), size_t(held_), settled_out_);
  held_ = 0;
}

std::vector<float> LevelOutput::PendingSlices() const {
  std::vector<float> all(slices_.begin() + long(head_), slices_.end());
  all.insert(all.end(), size_t(held_), settled_out_);
  return all;
}

void LevelOutput::Advance(VTime t) {
  if (t <= acc_to_) return;
  if (t <= AudioUntakenUntil()) {
    PassOver(t);
    return;
  }
  if (passed_over_) EndPassOver();
  const bool steady = holds_until_ && holds_until_(ctx_, acc_to_) >= t;
  if (!(steady && SkipSettled(t))) {
    const uint64_t last = SliceAt(t);  // slices before it are whole by t
    // The stretch the level holds over, from a slice's start up to hold_end
    // (asked again at the first slice past it; never again once the answer
    // is that it does not hold), and the input of a whole slice in it, for
    // each length, as the general form below computes it: worked out at the
    // first slice of that length in the stretch.
    bool ask = holds_until_ != nullptr;
    VTime hold_end = 0;
    double held[2] = {};
    bool held_known[2] = {};
    while (slice_ < last) {
      const size_t n = size_t(std::min<uint64_t>(last - slice_, kRunSlices));
      inputs_.resize(n);
      VTime start = SliceStart(slice_);
      uint64_t phase = slice_ % 3;
      for (size_t i = 0; i < n; ++i) {
        const bool longer = phase == 2;
        const VTime end = start + kSliceLengths[longer];
        if (i == 0) {
          inputs_[i] = (acc_ + area_(ctx_, acc_to_, end)) / double(end - start);
        } else {
          if (ask && start >= hold_end) {
            hold_end = holds_until_(ctx_, start);
            ask = hold_end != kNoHold && hold_end != kHoldsOn;
            held_known[0] = held_known[1] = false;
          }
          if (hold_end == kHoldsOn) {
            // The level holds on past the run: the rest of its inputs by
            // their lengths alone.
            for (int k = 0; k < 2; ++k)
              if (!held_known[k]) {
                held[k] =
                    (0.0 + area_(ctx_, start, start + kSliceLengths[k])) / double(kSliceLengths[k]);
                held_known[k] = true;
              }
            for (; i < n; ++i) {
              inputs_[i] = held[phase == 2];
              phase = phase == 2 ? 0 : phase + 1;
            }
            break;
          }
          if (end <= hold_end) {
            if (!held_known[longer]) {
              held[longer] = (0.0 + area_(ctx_, start, end)) / double(end - start);
              held_known[longer] = true;
            }
            inputs_[i] = held[longer];
          } else {
            inputs_[i] = (0.0 + area_(ctx_, start, end)) / double(end - start);
          }
        }
        start = end;
        phase = longer ? 0 : phase + 1;
      }
      FlushHeld();
      const size_t at = slices_.size();
      slices_.resize(at + n);
      bool same = false;
      const size_t done = run_[steady](*this, inputs_.data(), slices_.data() + at, n, same);
      slices_.resize(at + done);
      slice_ += done;
      acc_ = 0;
      acc_to_ = SliceStart(slice_);
      settled_ = steady && same;
      settled_level_ = inputs_[done - 1];
      settled_out_ = slices_.back();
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
  if (t <= AudioUntakenUntil()) {
    // Nobody hears these frames: counted, not made.
    AudioPassOver(o.source_, n);
    o.passed_over_ = true;
    return;
  }
  if (o.passed_over_) o.EndPassOver();
  o.out_.resize(2 * n);
  // A frame of four settled slices, summed as below.
  float held_frame = 0;
  for (uint32_t k = 0; k < kSlicesPerFrame; ++k) held_frame += o.settled_out_;
  held_frame /= kSlicesPerFrame;
  bool silent = true;
  for (size_t f = 0; f < n; ++f) {
    float v = o.last_;
    const size_t real = o.slices_.size() - o.head_;
    if (real == 0 && o.held_ >= kSlicesPerFrame) {
      // Frames of settled slices alone, without the slices.
      const size_t k = size_t(std::min<uint64_t>(n - f, o.held_ / kSlicesPerFrame));
      o.held_ -= kSlicesPerFrame * k;
      for (size_t i = f; i < f + k; ++i) o.out_[2 * i] = o.out_[2 * i + 1] = held_frame;
      silent = silent && held_frame == 0;
      o.last_ = held_frame;
      f += k - 1;
      continue;
    }
    if (real < kSlicesPerFrame && o.held_ > 0) {
      // A frame that starts in the slices and ends in the settled ones.
      const size_t take = size_t(std::min<uint64_t>(kSlicesPerFrame - real, o.held_));
      o.slices_.insert(o.slices_.end(), take, o.settled_out_);
      o.held_ -= take;
    }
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
    silent = silent && v == 0;
  }
  // A frame held above would leave a whole frame waiting; drop it, so the
  // lag stays one frame.
  o.FlushHeld();
  while (o.slices_.size() - o.head_ >= kSlicesPerFrame) o.head_ += kSlicesPerFrame;
  o.slices_.erase(o.slices_.begin(), o.slices_.begin() + long(o.head_));
  o.head_ = 0;
  // Silence is no addition to the mix.
  if (silent)
    AudioWriteSilence(o.source_, n);
  else
    AudioWrite(o.source_, o.out_.data(), n);
}

}  // namespace machine
