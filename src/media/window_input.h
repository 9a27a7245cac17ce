// The window's keyboard: which keys the window keeps for itself (its
// controls), and the rest passed to the virtual PC's keyboard as make and
// break codes.
#pragma once

#include <SDL.h>

#include <optional>
#include <vector>

#include "start/keys.h"

namespace host {

// The keys that the window keeps for itself.
enum class Control {
  kNone,
  kFullscreen,
  kScreenshot,
  kPause,
  kVolumeUp,
  kVolumeDown,
  kMute,
  kBack,       // 5 s back
  kOn,         // 5 s on
  kStepBack,   // the step's start, or the step before's near it
  kStepOn,     // the next step's start
  kStart,      // the show's start
  kFrameBack,  // one retrace back, paused
  kFrameOn,    // one retrace on, paused
  kHelp,       // the key help
};

Control ControlOf(const SDL_Keysym& k);

// Shift, Ctrl, Alt, the Windows keys and the locks: no key of their own for
// "press a key".
bool IsModifier(SDL_Scancode sc);

// The keys of the virtual keyboard as the window presses them: a key's
// press or release passed on (a held key repeats its make code, as the
// keyboard's typematic does), and what is held released when the window
// can no longer see the keys (it lost the focus, or is asked to close: a
// desktop's Alt+F4 presses Alt in the window and never lets it go there).
class VirtualKeys {
 public:
  // The PC key it is, or nullopt for a key the PC keyboard does not have.
  std::optional<PcKey> Send(SDL_Scancode sc, bool down);
  // Releases every key pressed and not yet released.
  void ReleaseAll();
  bool any_held() const { return !held_.empty(); }

 private:
  std::vector<PcKey> held_;
};

}  // namespace host
