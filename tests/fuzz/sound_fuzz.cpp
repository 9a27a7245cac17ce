// A small program of the fuzz target's own on the virtual PC: SoundStart,
// a little virtual time with the song checked now and then, SoundStop.
#include "sound_fuzz.h"

#include "machine/clock.h"
#include "machine/runtime.h"
#include "machine/sink.h"
#include "machine/sound_setup.h"
#include "module_fuzz.h"
#include "player/loader.h"
#include "player/playback.h"
#include "player/song.h"
#include "start/show_start.h"

namespace fuzz {

namespace {

constexpr machine::VTime kPoll = 10 * machine::kPsPerMs;

void PlayForAWhile() {
  SoundStart();  // a load error ends the program here with code 2
  CheckLoaded(Song);
  const machine::VTime end = machine::Now() + kSoundPlayMs * machine::kPsPerMs;
  while (machine::Now() < end) {
    machine::SpendTime(kPoll);
    CheckPlaying(Song);
  }
  SoundStop();
  Halt(0);
}

const host::Show kSoundFuzz{PlayForAWhile, nullptr, nullptr, 0, host::DemoShow().prepare};

// Takes the sound and the pictures, and drops them.
class NullSink : public machine::Sink {};

}  // namespace

int FuzzSound(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  host::Setup setup;
  machine::SoundSetup& sound = setup.machine.sound;
  const machine::SoundSetupModel& model =
      machine::kSoundSetups[data[0] % machine::kSoundSetupCount];
  sound.name = model.name;
  // The second byte sets the cards' jumpers, each to a place the card offers.
  auto pick = [&](auto choices, int shift, auto& into) {
    if (!choices.empty()) into = choices[size_t(data[1] >> shift) % choices.size()];
  };
  if (model.sound_blaster) {
    const machine::CardResources& r = model.sound_blaster->resources;
    pick(r.bases, 0, sound.sb_base);
    pick(r.irqs, 2, sound.sb_irq);
    pick(r.dmas, 4, sound.sb_dma);
    pick(r.hdmas, 6, sound.sb_hdma);
  }
  if (model.ultrasound) pick(machine::kUltraSoundResources.bases, 5, sound.gus_base);
  // Where both cards would share ports, the set-up is one no PC could have.
  if (machine::CheckSoundSetup(sound)) return 0;
  setup.module = data + 2;
  setup.module_size = uint32_t(size - 2);
  NullSink sink;
  const int code = host::StartShow(kSoundFuzz, setup, sink);
  Check(code == 0 || code == 2 || code == 203, "exit code");
  return code;
}

}  // namespace fuzz
