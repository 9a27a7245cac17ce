// The SDL audio drivers worth trying on this machine, for every program
// that plays sound live (the window, hazeloop-mod play): SDL_AUDIODRIVER's
// when it is set, else SDL's own order without the ones that only write a
// file or discard the sound, and without those that fill the terminal with
// errors when there is no sound card. Header only; needs SDL2.
#pragma once

#include <SDL.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace host {

// SDL's driver list through `count` and `name` (a program that opens SDL
// with dlopen hands in what it found).
inline std::vector<std::string> SdlAudioDrivers(int (*count)() = SDL_GetNumAudioDrivers,
                                                const char* (*name)(int) = SDL_GetAudioDriver) {
  const char* forced = std::getenv("SDL_AUDIODRIVER");
  if (forced && *forced) return {forced};
  auto exists = [](const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
  };
  const bool card = exists("/dev/snd");
  std::vector<std::string> names;
  for (int i = 0; i < count(); ++i) {
    std::string n = name(i);
    if (n == "dummy" || n == "disk") continue;
    if ((n == "alsa" || n == "sndio") && !card) continue;
    if (n == "dsp" && !exists("/dev/dsp")) continue;
    names.push_back(n);
  }
  return names;
}

}  // namespace host
