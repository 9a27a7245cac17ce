// Installation of the sound hardware that a machine set-up names: the audio
// bus and the DMA controllers first, then the cards. The PC speaker and the
// printer port are part of every PC.
#include <string_view>

#include "machine/audio.h"
#include "machine/dma.h"
#include "machine/gus.h"
#include "machine/lpt_dac.h"
#include "machine/memory.h"
#include "machine/sb_dsp.h"
#include "machine/sb_mixer.h"
#include "machine/sound_setup.h"
#include "machine/speaker.h"

namespace machine {

namespace {

// BIOS data area: printer port bases, and the equipment word (bits 14-15:
// printer ports).
constexpr uint16_t kBiosLptTable = 0x0008;
constexpr uint16_t kBiosEquipment = 0x0010;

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
  // The "speaker" machine is the one without a printer port: its BIOS lists
  // none, so detection ends at the speaker. Every other machine has a DAC on
  // each of its two printer ports (the show plays through LPT1's when it
  // finds no card).
  if (setup.name == "speaker") {
    PokeW(kBiosDataSeg, kBiosLptTable, 0);
    PokeW(kBiosDataSeg, kBiosLptTable + 2, 0);
    PokeW(kBiosDataSeg, kBiosEquipment, uint16_t(PeekW(kBiosDataSeg, kBiosEquipment) & 0x3FFF));
  } else {
    LptDacReset();
  }
  if (setup.name == "gus" || setup.name == "gus+sb16") Gf1Reset(setup.gus_base);
}

void SoundHardwareFlush() {
  AudioUpdate(true);
}

}  // namespace machine
