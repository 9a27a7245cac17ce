// The timer-0 sample routine that the speaker and DAC drivers share.
#include "sound/sample_timer.h"

#include "machine/program_data.h"
#include "machine/runtime.h"
#include "sound/pc_hw.h"

namespace {

// The interrupt side advances the position through the buffer that the start routine sets up; all
// of this state must be in place before the vector is hooked.
FarPtr gBuffer;
uint16_t gHalfLength = 0;
uint16_t gPosition = 0;  // written only by the interrupt routine
FarPtr gHandler;
FarPtr gSavedVector;

PROGRAM_DATA(gBuffer, gHalfLength, gPosition, gHandler, gSavedVector);

}  // namespace

void SampleTimerStep(SampleOutputFn output) {
  PicEoiMaster();
  EnableInterrupts();
  output(PeekB(gBuffer.seg, uint16_t(gBuffer.off + gPosition)));
  gPosition = uint16_t(gPosition + 1);
  if (gPosition == gHalfLength) CallFar(gHandler);
  if (gPosition == 2 * gHalfLength) {
    // Reset before the handler is called, because a nested interrupt during the handler must
    // already read from byte 0. With halves of 1000 bytes the handler runs after bytes 999 and
    // 1999.
    gPosition = 0;
    CallFar(gHandler);
  }
}

void SampleTimerStart(FarPtr buffer, uint16_t halfLength, uint16_t& rate, FarPtr handler,
                      FarPtr routine) {
  gBuffer = buffer;
  gHalfLength = halfLength;
  gHandler = handler;
  gPosition = 0;
  GetVector(0x08, gSavedVector);
  SetVector(0x08, routine);
  SetTimerRate(rate);
}

void SampleTimerStop() {
  SetTimerDivisor(0);
  SetVector(0x08, gSavedVector);
}
