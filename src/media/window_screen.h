// The window on the display and how a picture gets into it: SDL's video
// subsystem and window, our sharp scaler straight into the window's surface
// (or, with a GPU, SDL's OpenGL renderer), the black bars around the 4:3
// picture, the title and full screen. It knows nothing of time or sound.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "media/window_overlay.h"
#include "start/screen.h"

namespace host {

// The window's size as asked for: --window-scale, or the size remembered
// from the last run, or the default scale.
struct WindowSizeWish {
  int scale = 3;
  bool scale_given = false;   // --window-scale
  int width = 0, height = 0;  // remembered (0: none)
};

// The size to open the window at on a display whose windows may take
// `display_w` x `display_h` (less room for a title bar): the wish where it
// fits; else, for --window-scale,
// the largest scale that fits, with `note` a line that says so; else the
// remembered or default size made smaller to fit, at 4:3 for a scale.
struct WindowSize {
  int width = 0, height = 0;
};
WindowSize ChooseWindowSize(const WindowSizeWish& wish, int display_w, int display_h,
                            std::string& note);

class WindowScreen {
 public:
  // Opens the video subsystem and shows a black window of the size wished
  // for, as far as the display has room (a line on standard error says so
  // when --window-scale does not fit). Throws HostError with kExitNoDisplay
  // when there is no display.
  void Open(bool fullscreen, const WindowSizeWish& wish);
  void Close();

  // The window's size when it is not full screen, in the display's units.
  WindowSize windowed_size() const { return windowed_; }
  // Notes a change of the window's size (its size-changed event).
  void Resized();

  // Draws `f`, of which only the screen's rows [from, to) differ from what
  // the window shows (all of them when the window needs a full picture).
  void Draw(const FrameCopy& f, int from = 0, int to = 1 << 30);
  // Draws the picture last drawn again, whole (the window was resized or
  // uncovered).
  void Redraw();
  // Whether the window shows the picture last drawn, as it was drawn.
  bool current() const { return drawn_; }
  // The picture last drawn.
  const Screen& screen() const { return screen_; }

  // What is drawn over the picture from the next Draw or Redraw on; while
  // there is any, each picture is drawn whole.
  void SetOverlay(Overlay overlay);
  // The picture's box in the window's coordinates (those of mouse events).
  SDL_Rect PictureBoxInWindow() const;

  void SetTitle(const std::string& title);
  void ToggleFullscreen();

 private:
  void CreateWindow(bool fullscreen, const WindowSizeWish& wish);
  bool SoftwareGl();
  void ClearWindow();
  void DrawToSurface(int from, int to);
  void DrawWithRenderer();
  void BlendOverlay(SDL_Surface* target, const SDL_Rect& box);
  SDL_Texture* Texture(SDL_Texture*& t, int& tw, int& th, int w, int h, int access,
                       SDL_ScaleMode mode);

  SDL_Window* window_ = nullptr;
  bool fullscreen_ = false;
  WindowSize windowed_;
  Screen screen_;  // the picture last drawn
  bool have_screen_ = false;
  Overlay overlay_;
  bool overlay_drawn_ = false;  // the window shows an overlay over the picture

  // Drawing without a renderer: our scaler into the window's surface, the
  // black borders around the picture drawn only when the box moves.
  SharpScaler scaler_;
  std::vector<uint32_t> staging_;  // for a surface that is not 32-bit
  bool drawn_ = false;             // the window shows screen_, borders and all
  SDL_Rect drawn_box_{};

  // Drawing through SDL's renderer (OpenGL on a GPU, or where the window
  // has no surface of its own).
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;  // the picture at its own size
  int source_w_ = 0, source_h_ = 0;
  SDL_Texture* upscaled_ = nullptr;  // the picture at an integer scale, for the sharp filter
  int upscaled_w_ = 0, upscaled_h_ = 0;
};

// The largest 4:3 box in a w x h area, centred.
SDL_Rect PictureBox(int w, int h);

}  // namespace host
