// The sound set-ups and the resources of each card, the check of a set-up
// against them, and the installation of its hardware: the audio bus and the
// DMA controllers first, then the cards. The PC speaker and the printer
// port are part of every PC.
#include "machine/sound_setup.h"

#include <algorithm>
#include <cstdio>

#include "machine/audio_bus.h"
#include "machine/devices/dma.h"
#include "machine/devices/gf1.h"
#include "machine/devices/lpt_dac.h"
#include "machine/devices/pc_speaker.h"
#include "machine/devices/sb_dsp.h"

namespace machine {

namespace {

// The Sound Blaster 1.x and 2.0: ports 210h to 260h, IRQ 2, 3, 5 or 7, DMA
// 0, 1 or 3.
constexpr uint16_t kSb1Bases[] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
constexpr uint8_t kSb1Irqs[] = {2, 3, 5, 7};
constexpr uint8_t kSbDmas[] = {0, 1, 3};
// The Sound Blaster Pro: its jumper gives 220h or 240h. The Pro and the 16:
// IRQ 2, 5, 7 or 10.
constexpr uint16_t kSbProBases[] = {0x220, 0x240};
constexpr uint8_t kSbPro16Irqs[] = {2, 5, 7, 10};
// The Sound Blaster 16: 220h, 240h, 260h or 280h (Creative's tables of the
// SB interface's ranges; no 230h, 250h or 270h), 16-bit DMA 5, 6 or 7.
constexpr uint16_t kSb16Bases[] = {0x220, 0x240, 0x260, 0x280};
constexpr uint8_t kSb16Hdmas[] = {5, 6, 7};
// The UltraSound: 210h to 260h (2x0h-2xFh and 3x0h-3xFh); the IRQs and DMA
// channels of its latch codes.
constexpr uint16_t kGusBases[] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
constexpr uint8_t kGusIrqs[] = {2, 3, 5, 7, 11, 12, 15};
constexpr uint8_t kGusDmas[] = {1, 3, 5, 6, 7};

constexpr CardResources kSb1Resources{kSb1Bases, kSb1Irqs, kSbDmas, {}};

constexpr SoundBlasterModel kSb16{"Sound Blaster 16",
                                  4,
                                  5,
                                  SbMixerChip::kCt1745,
                                  {kSb16Bases, kSbPro16Irqs, kSbDmas, kSb16Hdmas}};
constexpr SoundBlasterModel kSbPro{
    "Sound Blaster Pro", 3, 2, SbMixerChip::kCt1345, {kSbProBases, kSbPro16Irqs, kSbDmas, {}}};
constexpr SoundBlasterModel kSb2{"Sound Blaster 2.0", 2, 1, SbMixerChip::kNone, kSb1Resources};
constexpr SoundBlasterModel kSb200{"Sound Blaster 2.0", 2, 0, SbMixerChip::kNone, kSb1Resources};
constexpr SoundBlasterModel kSb1{"Sound Blaster 1.0", 1, 5, SbMixerChip::kNone, kSb1Resources};

// A card's ports: 16 from its base (the UltraSound also has 16 at base + 100h).
constexpr uint16_t kCardPorts = 0x10;

std::string Hex(uint16_t port) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%Xh", unsigned(port));
  return buf;
}

// "a, b or c" of the values, each as `put` writes it.
template <typename T, typename Put>
std::string Choices(std::span<const T> values, Put put) {
  std::string s;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) s += i + 1 == values.size() ? " or " : ", ";
    s += put(values[i]);
  }
  return s;
}

template <typename T>
bool Allows(std::span<const T> values, unsigned v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

}  // namespace

const CardResources kUltraSoundResources{kGusBases, kGusIrqs, kGusDmas, {}};

std::string PortChoices(std::span<const uint16_t> ports) {
  return Choices(ports, Hex);
}

std::string NumberChoices(std::span<const uint8_t> numbers) {
  return Choices(numbers, [](uint8_t n) { return std::to_string(n); });
}

const SoundSetupModel kSoundSetups[] = {
    {"sb16", "Sound Blaster 16 (DSP 4.05)", &kSb16, false, false},
    {"sbpro", "Sound Blaster Pro (DSP 3.02)", &kSbPro, false, false},
    {"sb2", "Sound Blaster 2.0 (DSP 2.01)", &kSb2, false, false},
    {"sb200", "Sound Blaster 2.0 (DSP 2.00)", &kSb200, false, false},
    {"sb1", "Sound Blaster 1.0 (DSP 1.05)", &kSb1, false, false},
    {"gus", "Gravis UltraSound", nullptr, true, false},
    {"gus+sb16", "Gravis UltraSound and Sound Blaster 16", &kSb16, true, false},
    {"speaker", "no sound card (the PC speaker)", nullptr, false, false},
    {"lpt", "a DAC on the printer port", nullptr, false, true},
};
const int kSoundSetupCount = int(std::size(kSoundSetups));

const SoundSetupModel* FindSoundSetup(std::string_view name) {
  for (const SoundSetupModel& m : kSoundSetups)
    if (m.name == name) return &m;
  return nullptr;
}

const SoundSetupModel& SoundSetup::model() const {
  // A name of no set-up: a PC with no card (a machine that CheckSoundSetup
  // refuses, for tests of the devices alone).
  static constexpr SoundSetupModel kNoCard{"", "no sound card", nullptr, false, false};
  const SoundSetupModel* m = FindSoundSetup(name);
  return m ? *m : kNoCard;
}

std::optional<SoundSetupProblem> CheckSoundSetup(const SoundSetup& setup) {
  const SoundSetupModel* model = FindSoundSetup(setup.name);
  if (!model) {
    std::string names;
    for (int i = 0; i < kSoundSetupCount; ++i)
      names += std::string(i ? ", " : "") + std::string(kSoundSetups[i].name);
    return SoundSetupProblem{SoundResource::kSetup, "not a sound set-up (" + names + ")"};
  }
  if (const SoundBlasterModel* sb = model->sound_blaster) {
    const CardResources& r = sb->resources;
    const std::string card = "the " + std::string(sb->card);
    if (!Allows(r.bases, setup.sb_base))
      return SoundSetupProblem{SoundResource::kSbBase,
                               card + " takes ports " + PortChoices(r.bases)};
    if (!Allows(r.irqs, setup.sb_irq))
      return SoundSetupProblem{SoundResource::kSbIrq, card + " takes IRQ " + NumberChoices(r.irqs)};
    if (!Allows(r.dmas, setup.sb_dma))
      return SoundSetupProblem{SoundResource::kSbDma, card + " takes DMA " + NumberChoices(r.dmas)};
    if (!r.hdmas.empty() && !Allows(r.hdmas, setup.sb_hdma))
      return SoundSetupProblem{SoundResource::kSbHdma,
                               card + " takes 16-bit DMA " + NumberChoices(r.hdmas)};
  }
  if (model->ultrasound) {
    if (!Allows(kUltraSoundResources.bases, setup.gus_base))
      return SoundSetupProblem{
          SoundResource::kGusBase,
          "the UltraSound takes ports " + PortChoices(kUltraSoundResources.bases)};
    if (model->sound_blaster && setup.gus_base < setup.sb_base + kCardPorts &&
        setup.sb_base < setup.gus_base + kCardPorts)
      return SoundSetupProblem{SoundResource::kGusBase,
                               "the UltraSound and the " + std::string(model->sound_blaster->card) +
                                   " would answer at the same ports (" + Hex(setup.gus_base) +
                                   " to " + Hex(uint16_t(setup.gus_base + kCardPorts - 1)) + ")"};
  }
  return std::nullopt;
}

namespace {

void InstallSoundBlaster(const SoundSetup& setup) {
  SbDspRemove();
  SbMixerRemove();
  const SoundBlasterModel* m = setup.model().sound_blaster;
  if (!m) return;
  const bool has_hdma = !m->resources.hdmas.empty();
  SbDspConfig c{m->dsp_major, m->dsp_minor, setup.sb_base,
                setup.sb_irq, setup.sb_dma, setup.sb_hdma};
  SbDspInstall(c);
  SbMixerInstall(m->mixer, setup.sb_base, setup.sb_irq, setup.sb_dma, has_hdma ? setup.sb_hdma : 0);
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
  if (setup.model().ultrasound) Gf1Reset(setup.gus_base);
}

void SoundHardwareFlush() {
  AudioUpdate(true);
}

}  // namespace machine
