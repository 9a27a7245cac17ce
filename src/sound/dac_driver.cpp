// The parallel-port DAC driver: channel 0 at the sample rate through vector
// 08h, each sample byte written unchanged to the chosen printer port's data
// register (378h or 278h), and the half-buffer handler calls. The BIOS timer
// routine is not called while the driver is installed. Depends on pc_hw and
// the run-time's port I/O and memory access.
#include "sound/dac_driver.h"

#include "machine/program_data.h"
#include "machine/runtime.h"
#include "sound/pc_hw.h"

const uint16_t DacPorts[2] = {0x378, 0x278};

namespace {

FarPtr gBuffer;
uint16_t gHalfLength = 0;
uint16_t gPosition = 0;  // written only by the interrupt routine
FarPtr gHandler;
void (*gOutput)(uint8_t) = nullptr;
FarPtr gSavedVector;

PROGRAM_DATA(gBuffer, gHalfLength, gPosition, gHandler, gOutput, gSavedVector);

void DacWriteLpt1(uint8_t s) {
  PortOut(DacPorts[0], s);
}

void DacWriteLpt2(uint8_t s) {
  PortOut(DacPorts[1], s);
}

// Vector 08h, once per sample; nests like the speaker's routine.
void DacInterrupt() {
  PicEoiMaster();
  EnableInterrupts();
  gOutput(PeekB(gBuffer.seg, uint16_t(gBuffer.off + gPosition)));
  gPosition = uint16_t(gPosition + 1);
  if (gPosition == gHalfLength) CallFar(gHandler);
  if (gPosition == 2 * gHalfLength) {
    gPosition = 0;
    CallFar(gHandler);
  }
}

}  // namespace

void DacStart(FarPtr buffer, uint16_t halfLength, uint16_t& rate, FarPtr handler, uint8_t lpt1) {
  gBuffer = buffer;
  gHalfLength = halfLength;
  gHandler = handler;
  gPosition = 0;
  gOutput = lpt1 == 1 ? DacWriteLpt1 : DacWriteLpt2;
  GetVector(0x08, gSavedVector);
  SetVector(0x08, FarAddress(DacInterrupt, "DacInterrupt"));
  SetTimerRate(rate);
}

// The port keeps the last sample written.
void DacStop() {
  SetTimerDivisor(0);
  SetVector(0x08, gSavedVector);
}
