// The show's life cycle: start-up, the per-frame keyboard step and the
// shutdown with the farewell line.
#include "demo/lifecycle.h"

#include <string>

#include "gfx/text.h"
#include "gfx/video.h"
#include "machine/runtime.h"
#include "player/playback.h"

namespace {

constexpr char kEscape = 27;

void SetVideoMode(uint8_t mode) {
  Registers r;
  r.ax = mode;  // AH = 00h: set mode
  Intr(0x10, r);
}

}  // namespace

void VideoInit() {
  SetVideoMode(0x13);
  // Neither buffer is cleared here: the first frame that uses one fills it.
  BackBuffer = GetMem(kFrameBytes).seg;
  SecondBuffer = GetMem(kFrameBytes).seg;
  // The current graphics character table (the one mode 13h installed).
  Registers r;
  r.ax = 0x1130;
  r.bx = 0x0100;
  Intr(0x10, r);
  BiosFont = FarPtr{r.bp, r.es};
  SoundStart();
}

void FrameStep() {
  if (!KeyPressed()) return;
  // An extended key reads as 0 now and as its scan code on the next frame,
  // so a scan code of 27 ends the show like Escape.
  if (ReadKey() == kEscape) Shutdown();
}

void Shutdown() {
  ClearBuffer(kVideoSegment, 0);
  SetVideoMode(0x03);
  FreeMem(FarPtr{0, BackBuffer}, kFrameBytes);
  FreeMem(FarPtr{0, SecondBuffer}, kFrameBytes);
  Randomize();
  const uint32_t visitor = (uint32_t{Random(40001)} + 20001u) * 11u;
  // Written at the cursor of the text screen, while the music still plays.
  WriteLn("  > hazeloop by quorvex core - version 1.1 - you are visitor number " +
          std::to_string(visitor) + " <  ");
  SoundStop();
  Halt(0);
}
