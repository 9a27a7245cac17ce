// Sound from a level that changes at exact virtual times: the PC speaker's
// input and the printer-port DAC's latch. The level is integrated exactly
// over slices of 1/192000 s, filtered there (an optional DC-blocking
// high-pass, then low-pass sections), and each 48 kHz output frame is the
// mean of its four slices. The owner calls Advance before any change of the
// level takes effect and hands Render to the audio bus.
//
// The output lags the level by one frame (20.8 us): a frame is written once
// its whole interval has passed, so a change inside it is counted exactly.
//
// The slices up to each Advance are filtered as a run, the filter's state
// held in registers; the input of a held level depends on a slice's length
// alone, so it is worked out once per length. A level that holds (a silent
// speaker, a DAC latch between writes) is filtered only until the filter has
// settled: once a slice leaves the filter's state bit for bit as it was,
// every further slice of the same level gives the same output, and a
// stretch of them is written without filtering. Where nobody takes the sound
// (AudioUntakenUntil), the slices are passed over: the level is not
// integrated and the filter does not run; it starts again, from the state it
// was left in, kSinkSoundLead before the sound is taken, and has settled on
// the level's history by then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "machine/audio_bus.h"
#include "machine/devices/biquad.h"
#include "machine/types.h"

namespace machine {

struct LevelFilter {
  double highpass_hz = 0;  // 0: no DC blocking
  double lowpass_hz = 0;   // corner of the low-pass
  int lowpass_order = 2;   // 2 or 4 (Butterworth)
  double gain = 1.0;       // output = filtered level x gain
};

class LevelOutput {
 public:
  // The integral of the level over [a, b), in level x picoseconds, under the
  // current state (a is at or after the last change).
  using AreaFn = double (*)(void* ctx, VTime a, VTime b);
  // How far from a (at or after the last change) the level holds under the
  // current state: the end e of the stretch [a, e) in which the area over a
  // span depends on its length alone; kHoldsOn when it holds until the
  // owner's next Advance, kNoHold when it holds nowhere under this state.
  using HoldsUntilFn = VTime (*)(void* ctx, VTime a);
  static constexpr VTime kHoldsOn = ~VTime{0};
  static constexpr VTime kNoHold = 0;

  // `holds_until` may be null: then every slice's area is asked for.
  void Reset(std::string_view name, AreaFn area, HoldsUntilFn holds_until, void* ctx,
             const LevelFilter& filter);
  // Integrates up to t (at or after every earlier call).
  void Advance(VTime t);
  // The bus's render call: Advance(t), then the frames due.
  static void Render(void* self, VTime t);

  // The filtered slices not yet handed to the bus, and how many slices the
  // settled filter has passed over (for tests).
  std::vector<float> PendingSlices() const;
  uint64_t SettledSlices() const { return settled_slices_; }

 private:
  // Filters up to n inputs into slices at out, and how many; when watching,
  // it stops after a slice that left the state bit for bit as it was (same).
  using RunFn = size_t (*)(LevelOutput& o, const double* in, float* out, size_t n, bool& same);
  template <bool kHighpass, int kSections, bool kWatch>
  static size_t Run(LevelOutput& o, const double* in, float* out, size_t n, bool& same);
  bool SkipSettled(VTime t);
  // Up to t, where nobody takes the sound (AudioUntakenUntil): the level is
  // neither integrated nor filtered; EndPassOver, when the filter runs
  // again, puts the slices back in step with the frames.
  void PassOver(VTime t);
  void EndPassOver();
  // The settled slices not yet in slices_ put there.
  void FlushHeld();

  AudioSource* source_ = nullptr;
  AreaFn area_ = nullptr;
  HoldsUntilFn holds_until_ = nullptr;
  void* ctx_ = nullptr;
  double gain_ = 1.0;
  double hp_a_ = 0;  // 0: no high-pass
  double hp_x_ = 0, hp_y_ = 0;
  Biquad lp_[4];
  int lp_sections_ = 0;
  RunFn run_[2] = {};   // [watching for a settled state]
  uint64_t slice_ = 0;  // the slice being integrated
  VTime acc_to_ = 0;    // integrated from the slice's start up to here
  double acc_ = 0;
  // The last slice of a steady level left the filter as it found it: its
  // input and its output.
  bool settled_ = false;
  double settled_level_ = 0;
  float settled_out_ = 0;
  uint64_t settled_slices_ = 0;
  bool passed_over_ = false;    // slices_ does not hold the slices passed over
  uint64_t held_ = 0;           // settled slices after slices_, not stored
  std::vector<double> inputs_;  // the run's mean levels, one per slice
  std::vector<float> slices_;   // filtered slices not yet written
  size_t head_ = 0;
  float last_ = 0;
  std::vector<float> out_;
};

}  // namespace machine
