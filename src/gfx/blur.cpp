// Blur: rows 0 and 199 cleared, then the pass over rows 1 to 198
// (blur_pass.h) in the fastest form that this host has, chosen at the first
// call; every form makes the same bytes. Depends on the pass and on the
// run-time (memory, CpuCharge).
#include "gfx/blur.h"

#include <cstring>

#include "gfx/blur_pass.h"
#include "gfx/frame_buffers.h"
#include "machine/program_data.h"
#include "machine/runtime.h"

namespace {
// The form of the pass in use: the host's fastest, chosen at the first Blur.
BlurPassFn gPass = nullptr;
PROGRAM_DATA(gPass);
}  // namespace

void Blur(uint16_t buffer) {
  if (!gPass) gPass = BlurPasses().back().run;
  uint8_t* frame = MemPtr(buffer);
  std::memset(frame, 0, 320);
  std::memset(frame + kFrameBytes - 320, 0, 320);
  gPass(frame);
  CpuCharge(kBlurCycles);
}
