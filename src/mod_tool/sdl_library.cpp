// Opening SDL2 with dlopen for play.
#include "mod_tool/sdl_library.h"

#include <dlfcn.h>

#include <string>

#include "output/errors.h"
#include "output/exit_codes.h"

namespace modtool {

namespace {

// Finds SDL2 at run time and fills a table of its functions, which play calls through instead of
// linking to the library. Sdl() runs Load() on its first call; Load() opens the library and has
// Find() look up one symbol per field. Find() takes the pointer type from the field itself, so the
// cast follows the declaration in SDL.h, and a missing symbol ends the load with a HostError.
template <typename Fn>
void Find(void* handle, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!fn)
    throw host::HostError(host::kExitNoAudio, std::string("the SDL2 library lacks ") + name +
                                                  "; play needs SDL 2.0.4 or later");
}

SdlLibrary Load() {
  // The soname of SDL 2 on every distribution, and the development link.
  void* handle = nullptr;
  std::string why;
  for (const char* name : {"libSDL2-2.0.so.0", "libSDL2.so"}) {
    // RTLD_NOW makes an unresolvable dependency fail here, where the next name can still be tried,
    // and not in the middle of playing.
    handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle) break;
    // Each failure overwrites the last, so the message gives the reason for the second name only.
    why = dlerror();
  }
  if (!handle)
    throw host::HostError(host::kExitNoAudio, "cannot load SDL2 to play through (" + why +
                                                  "); to write the sound to a file instead: "
                                                  "hazeloop-mod render FILE");
  SdlLibrary sdl{};
  Find(handle, sdl.SetHint, "SDL_SetHint");
  Find(handle, sdl.GetError, "SDL_GetError");
  Find(handle, sdl.GetNumAudioDrivers, "SDL_GetNumAudioDrivers");
  Find(handle, sdl.GetAudioDriver, "SDL_GetAudioDriver");
  Find(handle, sdl.AudioInit, "SDL_AudioInit");
  Find(handle, sdl.AudioQuit, "SDL_AudioQuit");
  Find(handle, sdl.OpenAudioDevice, "SDL_OpenAudioDevice");
  Find(handle, sdl.CloseAudioDevice, "SDL_CloseAudioDevice");
  Find(handle, sdl.PauseAudioDevice, "SDL_PauseAudioDevice");
  // The three queue functions arrived in SDL 2.0.4, hence the version in Find()'s message.
  Find(handle, sdl.QueueAudio, "SDL_QueueAudio");
  Find(handle, sdl.GetQueuedAudioSize, "SDL_GetQueuedAudioSize");
  Find(handle, sdl.ClearQueuedAudio, "SDL_ClearQueuedAudio");
  Find(handle, sdl.Quit, "SDL_Quit");
  return sdl;
}

}  // namespace

const SdlLibrary& Sdl() {
  // If Load() throws, the static stays uninitialised and the next call tries again.
  static const SdlLibrary sdl = Load();
  return sdl;
}

}  // namespace modtool
