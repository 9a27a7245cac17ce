// A second-order filter section (biquad) in transposed direct form II, as
// the sound devices' outputs use it: the low-pass of the speaker's and the
// DAC's levels (level_output.*) and the SB Pro's output filter (sb_dsp.cpp).
// Each owner designs its coefficients. Depends on nothing.
#pragma once

namespace machine {

struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // a pass-through until designed
  double z1 = 0, z2 = 0;

  double Run(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

}  // namespace machine
