// Installation of the sound hardware that a machine set-up names: the audio
// bus and the DMA controllers first, then the cards. The PC speaker and the
// printer port are part of every PC.
#include "machine/audio.h"
#include "machine/clock.h"
#include "machine/dma.h"
#include "machine/gus.h"
#include "machine/lpt_dac.h"
#include "machine/sound_setup.h"
#include "machine/speaker.h"

namespace machine {

void SoundHardwareReset(const SoundSetup& setup) {
  AudioReset();
  DmaReset();
  PcSpeakerReset();
  LptDacReset();
  if (setup.name == "gus" || setup.name == "gus+sb16") Gf1Reset(setup.gus_base);
}

void SoundHardwareFlush() {
  AudioUpdate(true);
}

}  // namespace machine
