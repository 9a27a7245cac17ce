// Blur: rows 0 and 199 cleared, then every pixel of rows 1 to 198 replaced by
// the floor of the mean of its four neighbours, in place and backwards, two
// pixels a step, from the pair at 63678 down to the pair at 320. The buffer
// is one run of bytes: the first pixel of a row takes the last pixel of the
// row above as its left neighbour, the last pixel the first of the row below
// as its right one. Both pixels of a pair are computed before the pair is
// stored, so each mean mixes old and new neighbours in a fixed way:
//
//   even pixel p:     old p-320, new p+320, old p-1, old p+1
//   odd pixel p+1:    old p-319, new p+321, old p,   new p+2
//
// BlurPairs is that pass as it reads; Blur runs the fastest form of it that
// this host has (blur_fast.cpp), each of which makes the same bytes. Reads
// stay within offsets 0..63999. Depends on the run-time (memory, CpuCharge).
#include "gfx/blur.h"

#include <cstring>

#include "gfx/blur_fast.h"
#include "gfx/video.h"
#include "machine/program_data.h"
#include "machine/runtime.h"

namespace {
// The form of the pass in use: the host's fastest, chosen at the first Blur.
BlurPassFn gPass = nullptr;
PROGRAM_DATA(gPass);
}  // namespace

void BlurPairs(uint8_t* frame) {
  for (unsigned p = kFrameBytes - 320 - 2; p >= 320; p -= 2) {
    const unsigned above = p - 320, below = p + 320, left = p - 1, right = p + 1;
    const uint8_t even = uint8_t((frame[above] + frame[below] + frame[left] + frame[right]) >> 2);
    const uint8_t odd =
        uint8_t((frame[above + 1] + frame[below + 1] + frame[left + 1] + frame[right + 1]) >> 2);
    frame[p] = even;
    frame[p + 1] = odd;
  }
}

void Blur(uint16_t buffer) {
  if (!gPass) gPass = BlurPasses().back().run;
  uint8_t* frame = MemPtr(buffer);
  std::memset(frame, 0, 320);
  std::memset(frame + kFrameBytes - 320, 0, 320);
  gPass(frame);
  CpuCharge(kBlurCycles);
}
