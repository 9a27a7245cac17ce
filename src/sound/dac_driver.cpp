// The parallel-port DAC driver: each sample byte written unchanged to the
// chosen printer port's data register (378h or 278h); the byte per timer-0
// interrupt and the half-buffer handler calls are sample_timer's, shared with
// the speaker driver. Depends on sample_timer and the run-time's port I/O.
#include "sound/dac_driver.h"

#include "machine/program_data.h"
#include "machine/runtime.h"
#include "sound/sample_timer.h"

const uint16_t DacPorts[2] = {0x378, 0x278};

namespace {

// The port write of the chosen printer port.
SampleOutputFn gOutput = nullptr;

PROGRAM_DATA(gOutput);

void DacWriteLpt1(uint8_t s) {
  PortOut(DacPorts[0], s);
}

void DacWriteLpt2(uint8_t s) {
  PortOut(DacPorts[1], s);
}

// Vector 08h, once per sample (sample_timer.h).
void DacInterrupt() {
  SampleTimerStep(gOutput);
}

}  // namespace

void DacStart(FarPtr buffer, uint16_t halfLength, uint16_t& rate, FarPtr handler, uint8_t lpt1) {
  gOutput = lpt1 == 1 ? DacWriteLpt1 : DacWriteLpt2;
  SampleTimerStart(buffer, halfLength, rate, handler, FarAddress(DacInterrupt, "DacInterrupt"));
}

// The port keeps the last sample written.
void DacStop() {
  SampleTimerStop();
}
