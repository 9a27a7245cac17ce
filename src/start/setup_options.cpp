// The set-up options as rows, their value readers, the final check of the
// set-up against the machine's cards and the show's steps, and the reader
// of a command line of rows without CLI11.
#include "start/setup_options.h"

#include <algorithm>
#include <cstdio>

namespace host {

namespace {

using machine::SoundResource;

// Gives each resource its own bit in Setup::card_options_given. FinishSetup needs to know that an
// option was typed at all, which the stored value can't tell, since a typed value may equal the
// default.
constexpr uint32_t Bit(SoundResource r) {
  return 1u << unsigned(r);
}

// A number in decimal (never octal: "010" is ten), at most `max`.
bool ReadDecimal(const std::string& text, unsigned max, unsigned& out) {
  // Both checks must come before std::stoul, which throws on text without digits and on overflow.
  // Nine digits reach 999999999 at most, which fits 32 bits. Signs and spaces are refused as
  // non-digits, and so is a ten-character "0000000005", by its length. `out` is written only on
  // success.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long v = std::stoul(text);
  if (v > max) return false;
  out = unsigned(v);
  return true;
}

// A port address in hex, as the cards' jumpers and the BLASTER variable give
// it: "220", "220h" or "0x220".
bool ReadPort(std::string text, uint16_t& out) {
  // The prefix goes first, then the suffix, so "0x220h" becomes "220h" and then "220", read as
  // 544. A bare "0x" is too short to be stripped and fails the digit check on its x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text = text.substr(2);
  if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) text.pop_back();
  // Tested after the stripping, since a lone "h" is empty by now and std::stoul would throw on it.
  // Four hex digits reach FFFF at most, so the narrowing to 16 bits loses nothing.
  if (text.empty() || text.size() > 4 ||
      text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  out = uint16_t(std::stoul(text, nullptr, 16));
  return true;
}

// HH:MM:SS, 24-hour, as hundredths of a second after midnight.
bool ReadTimeOfDay(const std::string& text, uint32_t& out) {
  unsigned h = 0, m = 0, s = 0;
  char tail = 0;
  // The %c catches anything after the seconds: "20:00:00x" converts four items, so a count of 3
  // means the text ended there. The length test below also turns away a short form such as
  // "1:02:03".
  const int n = std::sscanf(text.c_str(), "%2u:%2u:%2u%c", &h, &m, &s, &tail);
  if (n != 3 || text.size() != 8 || h > 23 || m > 59 || s > 59) return false;
  // 20:00:00 gives 72000 seconds, stored as 7200000. The largest time, 23:59:59, gives 8639900,
  // well within 32 bits.
  out = ((h * 60 + m) * 60 + s) * 100;
  return true;
}

std::string CpuHelp() {
  std::string s = "CPU speed model of the virtual PC:";
  for (int i = 0; i < machine::kCpuModelCount; ++i) {
    const machine::CpuModel& m = machine::kCpuModels[i];
    s += "\n  " + std::string(m.name) + ": " + std::string(m.description);
  }
  return s;
}

std::string SoundHelp() {
  std::string s = "The sound hardware (the show finds it by detection):";
  for (int i = 0; i < machine::kSoundSetupCount; ++i) {
    const machine::SoundSetupModel& m = machine::kSoundSetups[i];
    // The default is marked by its place in the table, not by looking at the configuration, so
    // reordering kSoundSetups moves this label.
    s += "\n  " + std::string(m.name) + ": " + std::string(m.description) +
         (i == 0 ? "; the default" : "");
  }
  return s;
}

// What each Sound Blaster model takes of one resource, for its help.
std::string SbHelp(const std::string& what,
                   const std::function<std::string(const machine::CardResources&)>& choices) {
  // Several set-ups may carry the same card, so each card is listed once, compared by its name,
  // with the resources of the first set-up that has it.
  std::string s = what;
  std::vector<const machine::SoundBlasterModel*> seen;
  for (int i = 0; i < machine::kSoundSetupCount; ++i) {
    const machine::SoundBlasterModel* sb = machine::kSoundSetups[i].sound_blaster;
    // A set-up without a Sound Blaster starts out as already seen. That skips it below and also
    // short-circuits the comparison, which would otherwise read through a null pointer.
    bool again = !sb;
    for (const machine::SoundBlasterModel* other : seen) again = again || other->card == sb->card;
    if (again) continue;
    seen.push_back(sb);
    s += "\n  the " + std::string(sb->card) + ": " + choices(sb->resources);
  }
  return s;
}

}  // namespace

std::string RefusedValue(const std::string& option, const std::string& value,
                         const std::string& why) {
  return option + " " + value + ": " + why;
}

// The readers store straight into `setup` as they run, through references they keep after this
// function returns, so `setup` must stay at the same place while the rows are in use. They check
// only a value's form and, for the CPU, its name; whatever depends on several options together
// waits for FinishSetup.
std::vector<OptionRow> SetupOptionRows(Setup& setup) {
  machine::MachineConfig& m = setup.machine;
  const char* g = "Machine";
  // A card's IRQ or DMA channel, in decimal.
  auto card_number = [&setup](SoundResource r, uint8_t& into) {
    // `r` is captured by copy because it is a parameter of the outer lambda and gone when the
    // reader runs. `into` may be a reference, as it names a field inside `setup`.
    return [&setup, r, &into](const std::string& v) -> std::string {
      unsigned n = 0;
      // 15 is only an outer bound that also fits a uint8_t. Whether the chosen card takes the
      // number is settled in FinishSetup, when the set-up's name is known, so the options may come
      // in any order.
      if (!ReadDecimal(v, 15, n)) return "not a number from 0 to 15";
      into = uint8_t(n);
      setup.card_options_given |= Bit(r);
      return "";
    };
  };
  auto card_port = [&setup](SoundResource r, uint16_t& into) {
    return [&setup, r, &into](const std::string& v) -> std::string {
      if (!ReadPort(v, into)) return "not a hex port address such as 220";
      setup.card_options_given |= Bit(r);
      return "";
    };
  };
  return {
      {"--cpu", "NAME", CpuHelp(), g,
       [&m](const std::string& v) -> std::string {
         const machine::CpuModel* cpu = machine::FindCpuModel(v);
         if (!cpu) {
           std::string names;
           for (int i = 0; i < machine::kCpuModelCount; ++i)
             names += std::string(i ? ", " : "") + std::string(machine::kCpuModels[i].name);
           return "not a CPU model (" + names + ")";
         }
         m.cpu = cpu;
         return "";
       }},
      {"--no-fpu", "", "A machine without a numeric coprocessor", g,
       [&m](const std::string&) -> std::string {
         m.fpu = false;
         return "";
       }},
      {"--sound", "NAME", SoundHelp(), g,
       [&m](const std::string& v) -> std::string {
         m.sound.name = v;  // FinishSetup checks it against the set-ups
         return "";
       }},
      {"--sb-base", "HEX",
       SbHelp("Sound Blaster base port, hex (default 220):",
              [](const machine::CardResources& r) { return machine::PortChoices(r.bases); }),
       g, card_port(SoundResource::kSbBase, m.sound.sb_base)},
      {"--sb-irq", "IRQ",
       SbHelp("Sound Blaster IRQ line (default 5):",
              [](const machine::CardResources& r) { return machine::NumberChoices(r.irqs); }),
       g, card_number(SoundResource::kSbIrq, m.sound.sb_irq)},
      {"--sb-dma", "N",
       SbHelp("Sound Blaster 8-bit DMA channel (default 1):",
              [](const machine::CardResources& r) { return machine::NumberChoices(r.dmas); }),
       g, card_number(SoundResource::kSbDma, m.sound.sb_dma)},
      {"--sb-hdma", "N",
       SbHelp("Sound Blaster 16-bit DMA channel (default 5):",
              [](const machine::CardResources& r) {
                // An empty list means the card has no 16-bit DMA channel; FinishSetup refuses
                // --sb-hdma for such a card.
                return r.hdmas.empty() ? std::string("none") : machine::NumberChoices(r.hdmas);
              }),
       g, card_number(SoundResource::kSbHdma, m.sound.sb_hdma)},
      {"--gus-base", "HEX",
       "UltraSound base port, hex (default 240): " +
           machine::PortChoices(machine::kUltraSoundResources.bases),
       g, card_port(SoundResource::kGusBase, m.sound.gus_base)},
      {"--time", "HH:MM:SS",
       "Time of day at power-on (default: the clock's in the window, 20:00:00 when recording, so "
       "that recordings repeat exactly)",
       g,
       [&setup](const std::string& v) -> std::string {
         if (!ReadTimeOfDay(v, setup.machine.time_of_day_cs)) return "not a time of day HH:MM:SS";
         setup.time_given = true;
         return "";
       }},
      {"--step", "N", "Start the show at step N of its timeline (default 1)", g,
       [&setup](const std::string& v) -> std::string {
         unsigned n = 0;
         // The show's number of steps isn't known here, so 0 or 500 passes and is left to
         // FinishSetup.
         if (!ReadDecimal(v, 9999, n)) return "not a step number";
         setup.step = int(n);
         setup.step_given = true;
         return "";
       }},
  };
}

// Reports only the first problem found: the step, then the sound set-up as a whole, then options
// for cards it lacks. `setup` is not changed.
std::string FinishSetup(Setup& setup, int step_count) {
  // An ungiven step is not tested, so a program without steps still starts with the default of 1.
  if (setup.step_given && (setup.step < 1 || setup.step > step_count)) {
    const std::string value = "--step " + std::to_string(setup.step) + ": ";
    if (step_count == 0) return value + "this program has no steps";
    return value + "the show has steps 1 to " + std::to_string(step_count);
  }
  const machine::SoundSetup& sound = setup.machine.sound;
  char hex[16];
  // Spells an option from the stored value, not from what was typed: "0x220h" is reported as
  // "--sb-base 220". It can therefore also name an option that was never given, when a default is
  // the one in conflict.
  auto option = [&](SoundResource r) -> std::string {
    switch (r) {
      case SoundResource::kSetup:
        return "--sound " + sound.name;
      case SoundResource::kSbBase:
        std::snprintf(hex, sizeof hex, "%X", unsigned(sound.sb_base));
        return std::string("--sb-base ") + hex;
      case SoundResource::kSbIrq:
        return "--sb-irq " + std::to_string(sound.sb_irq);
      case SoundResource::kSbDma:
        return "--sb-dma " + std::to_string(sound.sb_dma);
      case SoundResource::kSbHdma:
        return "--sb-hdma " + std::to_string(sound.sb_hdma);
      case SoundResource::kGusBase:
        std::snprintf(hex, sizeof hex, "%X", unsigned(sound.gus_base));
        return std::string("--gus-base ") + hex;
    }
    return "";
  };
  // Must come before sound.model(): until this check the name is whatever text followed --sound.
  if (std::optional<machine::SoundSetupProblem> p = machine::CheckSoundSetup(sound))
    return option(p->resource) + ": " + p->why;
  // Options for a card the set-up does not have.
  const machine::SoundSetupModel& model = sound.model();
  for (SoundResource r : {SoundResource::kSbBase, SoundResource::kSbIrq, SoundResource::kSbDma,
                          SoundResource::kSbHdma, SoundResource::kGusBase}) {
    // Goes by the given bits and not the values, so --gus-base 240 is refused on a set-up without
    // an UltraSound even though 240 is the default.
    if (!(setup.card_options_given & Bit(r))) continue;
    if (r == SoundResource::kGusBase) {
      if (!model.ultrasound) return option(r) + ": the set-up " + sound.name + " has no UltraSound";
    } else if (!model.sound_blaster) {
      return option(r) + ": the set-up " + sound.name + " has no Sound Blaster";
    } else if (r == SoundResource::kSbHdma && model.sound_blaster->resources.hdmas.empty()) {
      // Here the card exists but lacks the channel. The null test on sound_blaster has to stay
      // ahead of this branch, which reads through the pointer.
      return option(r) + ": the " + std::string(model.sound_blaster->card) +
             " has no 16-bit DMA channel";
    }
  }
  return "";
}

// Values are applied while reading, so when a message comes back the options before the bad one
// are already stored. FinishSetup is not called from here.
std::string ReadOptionRows(const std::vector<OptionRow>& rows, int argc, const char* const* argv) {
  std::vector<const OptionRow*> given;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const OptionRow* row = nullptr;
    for (const OptionRow& r : rows)
      if (r.name == name) row = &r;
    // A name must match a row in full, so "--step=3" is an unknown option.
    if (!row) return "unknown option " + name;
    std::string value;
    if (!row->value_name.empty()) {
      // An option with a value is given once, as CLI11 holds it natively (a
      // flag may be repeated, there as here).
      if (std::find(given.begin(), given.end(), row) != given.end())
        return name + ": given more than once";
      given.push_back(row);
      if (i + 1 >= argc) return name + " needs a value (" + row->value_name + ")";
      // The next argument is taken whatever it looks like: "--step --no-fpu" hands "--no-fpu" to
      // the step's reader, which answers "not a step number".
      value = argv[++i];
    }
    const std::string why = row->read(value);
    if (!why.empty()) return RefusedValue(name, value, why);
  }
  return "";
}

}  // namespace host
