// Which sound hardware the virtual PC has, as a real PC's cards would be
// installed and jumpered: the one table of sound set-ups (as clock.h holds
// the CPU models), what each card lets its jumpers choose, the check of a
// set-up against them, and the installation of the cards at reset. The
// program finds its device by detection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "machine/devices/sb_mixer.h"

namespace machine {

// The ports, interrupt lines and DMA channels that a real card can be set
// to. A Sound Blaster's IRQ 2 is line 9 of the AT's second controller.
struct CardResources {
  std::span<const uint16_t> bases;
  std::span<const uint8_t> irqs;
  std::span<const uint8_t> dmas;   // 8-bit DMA channels
  std::span<const uint8_t> hdmas;  // 16-bit DMA channels; empty: none
};

// A Sound Blaster model: the card, its DSP version and mixer chip.
struct SoundBlasterModel {
  std::string_view card;  // "Sound Blaster 16"
  uint8_t dsp_major, dsp_minor;
  SbMixerChip mixer;
  CardResources resources;
};

// The UltraSound's ports (its IRQ and DMA latches are set by software; the
// emulated GF1 raises neither, and the show's driver uses neither).
extern const CardResources kUltraSoundResources;

// One machine set-up of --sound: its name and what the machine has.
struct SoundSetupModel {
  std::string_view name;                   // "sb16"
  std::string_view description;            // "Sound Blaster 16 (DSP 4.05)"
  const SoundBlasterModel* sound_blaster;  // nullptr: no Sound Blaster
  bool ultrasound;
  // A DAC plugged into the printer ports. It cannot be detected, so this
  // machine runs the program built for it.
  bool printer_port_dac;
};

// In the order a chooser lists them; the first is the default.
extern const SoundSetupModel kSoundSetups[];
extern const int kSoundSetupCount;
const SoundSetupModel* FindSoundSetup(std::string_view name);

struct SoundSetup {
  std::string name = "sb16";  // a name of kSoundSetups
  uint16_t sb_base = 0x220;
  uint8_t sb_irq = 5;
  uint8_t sb_dma = 1;
  uint8_t sb_hdma = 5;  // on a card with 16-bit DMA
  uint16_t gus_base = 0x240;

  // The set-up's row of kSoundSetups (a PC without a card for an unknown
  // name).
  const SoundSetupModel& model() const;
  bool has_printer_port_dac() const { return model().printer_port_dac; }
};

// The resources a set-up names.
enum class SoundResource { kSetup, kSbBase, kSbIrq, kSbDma, kSbHdma, kGusBase };

struct SoundSetupProblem {
  SoundResource resource;
  // One line, without the option or the value: "the Sound Blaster 16 takes
  // IRQ 2, 5, 7 or 10".
  std::string why;
};

// "220h, 240h, 260h or 280h"; "2, 5, 7 or 10".
std::string PortChoices(std::span<const uint16_t> ports);
std::string NumberChoices(std::span<const uint8_t> numbers);

// What no real PC could have: an unknown set-up name, a port, IRQ or DMA
// channel its card cannot be set to, or two cards on the same ports. Only
// the resources of the cards the set-up has are looked at.
std::optional<SoundSetupProblem> CheckSoundSetup(const SoundSetup& setup);

// Installs the cards of the set-up (their ports, interrupt lines and DMA
// channels) at machine reset; the PC speaker is always there.
void SoundHardwareReset(const SoundSetup& setup);
// Brings every sound device's output up to the current virtual time and
// hands it to the host (at the end of a run).
void SoundHardwareFlush();

}  // namespace machine
