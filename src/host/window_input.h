// The window's keyboard: which keys the window keeps for itself (its
// controls), and the rest passed to the virtual PC's keyboard as make and
// break codes.
#pragma once

#include <SDL.h>

#include <optional>

#include "host/keys.h"

namespace host {

// The keys that the window keeps for itself.
enum class Control { kNone, kFullscreen, kScreenshot, kPause, kVolumeUp, kVolumeDown, kMute };

Control ControlOf(const SDL_Keysym& k);

// Shift, Ctrl, Alt, the Windows keys and the locks: no key of their own for
// "press a key".
bool IsModifier(SDL_Scancode sc);

// Passes a key's press or release to the virtual keyboard (a held key
// repeats its make code, as the keyboard's typematic does); the PC key it
// is, or nullopt for a key the PC keyboard does not have.
std::optional<PcKey> SendToKeyboard(SDL_Scancode sc, bool down);

}  // namespace host
