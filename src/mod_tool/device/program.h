// What the module tool's two programs on the virtual PC share: the run
// they were started for, the words for the device that detection chose,
// and the foreground that waits for the song's end while the player runs
// from the device's interrupts, taking a live run's asks. The show's
// player's program is in show_program.cpp, the ProTracker core's in
// core_program.cpp. Builds on request.h and the show's playback.
#pragma once

#include <string>

#include "mod_tool/device/request.h"

namespace modtool {

// The run the program was started for: its parameters, which the run sets
// after each load of the program (RunThroughDevice), and where the program
// tells what it found. The program is a plain procedure, so this is a global
// of the program, registered as the show's globals are.
struct DeviceProgramRun {
  const DeviceRun* run = nullptr;
  const RenderProgress* progress = nullptr;
  protracker::Player* core = nullptr;  // loaded, for the core's program
  const SongMap* map = nullptr;        // the run's map, or an empty one
  DeviceRenderStats* stats = nullptr;  // the run's summary
};
extern DeviceProgramRun gDeviceRun;

// The device that detection chose, in words (Device, MixRate, the card).
std::string DescribeDevice();

// The player's side of the foreground.
struct ForegroundHooks {
  // Looked at every few milliseconds: whether the song has ended (its last
  // tick has been handed to the device); may play on past it instead when
  // the live run asks.
  bool (*ended)() = nullptr;
  // A jump to an order's first row, with interrupts disabled.
  void (*jump)(int order) = nullptr;
  // The row that sounds and the song's time.
  LivePosition (*sounding)() = nullptr;
  int song_length = 1;
};

// Waits in steps of a few milliseconds of the machine's time until the
// song's end (and the sound still buffered after it) or the time asked,
// taking the live run's asks and telling it where the song is.
void RunForeground(const ForegroundHooks& hooks);

// The show's player's program: the show's own SoundStart, the song to its
// end, SoundStop (show_program.cpp).
void PlayModule();
// The ProTracker core's program: the core's sound through the driver that
// detection chose (core_program.cpp).
void PlayCoreProgram();

}  // namespace modtool
