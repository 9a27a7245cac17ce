// SDL2 for `play` only: the library is opened with dlopen the first time
// play needs it, so that info, trace and render start without SDL and the
// libraries it brings. The functions play calls, found by name. Throws
// HostError (kExitNoAudio) when SDL2 cannot be loaded.
#pragma once

#include <SDL.h>

namespace modtool {

struct SdlLibrary {
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_GetNumAudioDrivers) GetNumAudioDrivers;
  decltype(&SDL_GetAudioDriver) GetAudioDriver;
  decltype(&SDL_AudioInit) AudioInit;
  decltype(&SDL_AudioQuit) AudioQuit;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_QueueAudio) QueueAudio;
  decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize;
  decltype(&SDL_ClearQueuedAudio) ClearQueuedAudio;
  decltype(&SDL_Quit) Quit;
};

// Loaded once, kept until the program ends.
const SdlLibrary& Sdl();

}  // namespace modtool
