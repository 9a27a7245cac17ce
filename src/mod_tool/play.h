// hazeloop-mod play: live playback through SDL's audio. The sound comes
// from the chosen player's own mixing (the show's player in the mixer's
// format, or the ProTracker core), or through an emulated card (--device:
// the machine runs in real time and its host sound is played). On a
// terminal a status line shows the position, the row, the song's time and
// length and a level meter, and keys pause, jump a position back or on,
// loop and quit; without a terminal it just plays. Builds on song.h
// (the song's map, the live players), device/run.h and terminal.h.
#pragma once

#include <string>

#include "mod_tool/render.h"
#include "mod_tool/song.h"
#include "protracker/paula.h"
#include "start/setup_options.h"

namespace modtool {

struct PlayOptions {
  bool protracker = false;
  CoreSettings core;   // the ProTracker core's settings
  Format format;       // the show's player's mixer; the core takes its rate
  std::string device;  // a set-up of --sound; empty: the player's own mixing
  host::Setup setup;   // the virtual PC's options, with a device
  bool loop = false;   // play on past the song's end
  Begin begin;         // --start, --seek
  double gain_db = 0;  // --gain, where the volume keys start
};

// How a song's play ended: at its end (or n past its last position), or
// by q, which ends a list of songs too.
enum class PlayEnd { kSongEnd, kQuit };

// Plays until the song's end, q, or a signal (throws host::HostStop,
// stop_signals.h). No audio device: HostError with kExitNoAudio.
PlayEnd Play(const ModuleSource& source, const PlayOptions& options);

}  // namespace modtool
