// Installation of the sound hardware that a machine set-up names: the audio
// bus and the DMA controllers first, then the cards. The PC speaker and the
// printer port are part of every PC.
#include "machine/audio.h"
#include "machine/clock.h"
#include "machine/dma.h"
#include "machine/sound_setup.h"

namespace machine {

void SoundHardwareReset(const SoundSetup&) {
  AudioReset();
  DmaReset();
}

void SoundHardwareFlush() {
  AudioUpdate(true);
}

}  // namespace machine
