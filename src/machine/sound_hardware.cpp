// Installation of the sound cards that a machine set-up names. The PC
// speaker and the printer port are part of every PC.
#include "machine/sound_setup.h"

namespace machine {

void SoundHardwareReset(const SoundSetup&) {}

void SoundHardwareFlush() {}

}  // namespace machine
