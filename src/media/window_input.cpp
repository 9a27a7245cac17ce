// The window's keys: its controls by scan code or label, the rest to the
// virtual keyboard.
#include "media/window_input.h"

#include <algorithm>

#include "machine/devices/keyboard.h"

namespace host {

// SDL numbers its scan codes by USB usage, as the key table does.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_ESCAPE == 0x29 && SDL_SCANCODE_LCTRL == 0xE0);

Control ControlOf(const SDL_Keysym& k) {
  switch (k.scancode) {
    case SDL_SCANCODE_F11:
      return Control::kFullscreen;
    case SDL_SCANCODE_RETURN:
      return (k.mod & KMOD_ALT) ? Control::kFullscreen : Control::kNone;
    case SDL_SCANCODE_F12:
      return Control::kScreenshot;
    case SDL_SCANCODE_SPACE:
    case SDL_SCANCODE_PAUSE:
      return Control::kPause;
    case SDL_SCANCODE_KP_PLUS:
    case SDL_SCANCODE_VOLUMEUP:
      return Control::kVolumeUp;
    case SDL_SCANCODE_KP_MINUS:
    case SDL_SCANCODE_VOLUMEDOWN:
      return Control::kVolumeDown;
    case SDL_SCANCODE_MUTE:
    case SDL_SCANCODE_AUDIOMUTE:
      return Control::kMute;
    case SDL_SCANCODE_LEFT:
      return (k.mod & KMOD_SHIFT) ? Control::kStepBack : Control::kBack;
    case SDL_SCANCODE_RIGHT:
      return (k.mod & KMOD_SHIFT) ? Control::kStepOn : Control::kOn;
    case SDL_SCANCODE_HOME:
      return Control::kStart;
    case SDL_SCANCODE_F1:
      return Control::kHelp;
    default:
      break;
  }
  // By the key's label, wherever the layout puts it.
  switch (k.sym) {
    case SDLK_PLUS:
    case SDLK_EQUALS:
      return Control::kVolumeUp;
    case SDLK_MINUS:
      return Control::kVolumeDown;
    case SDLK_m:
      return Control::kMute;
    case SDLK_COMMA:
      return Control::kFrameBack;
    case SDLK_PERIOD:
      return Control::kFrameOn;
    case SDLK_QUESTION:
      return Control::kHelp;
    case SDLK_SLASH:
      return (k.mod & KMOD_SHIFT) ? Control::kHelp : Control::kNone;
    default:
      return Control::kNone;
  }
}

bool IsModifier(SDL_Scancode sc) {
  return (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) || sc == SDL_SCANCODE_CAPSLOCK ||
         sc == SDL_SCANCODE_NUMLOCKCLEAR || sc == SDL_SCANCODE_SCROLLLOCK;
}

std::optional<PcKey> VirtualKeys::Send(SDL_Scancode sc, bool down) {
  std::optional<PcKey> pc = FindKeyUsage(sc);
  if (!pc) return pc;
  auto same = [&](const PcKey& k) {
    return k.scancode == pc->scancode && k.extended == pc->extended;
  };
  auto held = std::find_if(held_.begin(), held_.end(), same);
  if (down && held == held_.end()) held_.push_back(*pc);
  if (!down) {
    // A release of a key the PC never saw pressed (held when the window
    // got the focus, or already released) does not reach it.
    if (held == held_.end()) return pc;
    held_.erase(held);
  }
  machine::KeyboardKey(pc->scancode, down, pc->extended);
  return pc;
}

void VirtualKeys::ReleaseAll() {
  for (const PcKey& k : held_) machine::KeyboardKey(k.scancode, false, k.extended);
  held_.clear();
}

}  // namespace host
