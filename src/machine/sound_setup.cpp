// Installation of the sound hardware that a machine set-up names: the audio
// bus and the DMA controllers first, then the cards. The PC speaker and the
// printer port are part of every PC.
#include "machine/sound_setup.h"

#include <string_view>

#include "machine/audio_bus.h"
#include "machine/devices/dma.h"
#include "machine/devices/gf1.h"
#include "machine/devices/lpt_dac.h"
#include "machine/devices/pc_speaker.h"
#include "machine/devices/sb_dsp.h"
#include "machine/devices/sb_mixer.h"

namespace machine {

namespace {

struct SbModel {
  std::string_view name;
  uint8_t major, minor;
  SbMixerChip mixer;
};

// The Sound Blaster models of the set-up names ("gus+sb16" has both cards).
constexpr SbModel kSbModels[] = {
    {"sb16", 4, 5, SbMixerChip::kCt1745},  {"gus+sb16", 4, 5, SbMixerChip::kCt1745},
    {"sbpro", 3, 2, SbMixerChip::kCt1345}, {"sb2", 2, 1, SbMixerChip::kNone},
    {"sb200", 2, 0, SbMixerChip::kNone},   {"sb1", 1, 5, SbMixerChip::kNone},
};

void InstallSoundBlaster(const SoundSetup& setup) {
  SbDspRemove();
  SbMixerRemove();
  for (const SbModel& m : kSbModels) {
    if (m.name != setup.name) continue;
    SbDspConfig c{m.major, m.minor, setup.sb_base, setup.sb_irq, setup.sb_dma, setup.sb_hdma};
    SbDspInstall(c);
    SbMixerInstall(m.mixer, setup.sb_base, setup.sb_irq, setup.sb_dma,
                   m.major >= 4 ? setup.sb_hdma : 0);
  }
}

}  // namespace

void SoundHardwareReset(const SoundSetup& setup) {
  AudioReset();
  DmaReset();
  InstallSoundBlaster(setup);
  PcSpeakerReset();
  // Every machine has its two printer ports; the "lpt" machine has a DAC
  // plugged into them (the program built for it plays through LPT1's).
  if (setup.has_printer_port_dac()) LptDacReset();
  if (setup.name == "gus" || setup.name == "gus+sb16") Gf1Reset(setup.gus_base);
}

void SoundHardwareFlush() {
  AudioUpdate(true);
}

}  // namespace machine
