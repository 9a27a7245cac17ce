// An X server for the host's window tests (Xvfb), screenshots of it, and
// finding the program's window on it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#ifdef HAZELOOP_HAVE_XTEST
#include <X11/Xlib.h>
#endif

namespace hosttest {

void Sleep(double seconds);

// An X server of our own on a free display number, 1024x768, 24 bits.
class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  const std::string& display() const { return display_; }  // empty if it did not start

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const {
    return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
  }
  // The part at (x, y) of size w x h.
  Shot Crop(int x, int y, int w, int h) const;
};

// The whole screen, through ImageMagick's import.
bool Screenshot(const std::string& display, Shot& shot);

#ifdef HAZELOOP_HAVE_XTEST
// The window named `name` under `w`, or 0.
Window FindWindow(Display* d, Window w, const std::string& name);
// Where the window's inside lies on the screen.
struct Place {
  int x = 0, y = 0, width = 0, height = 0;
};
bool WindowPlace(Display* d, Window w, Place& place);
#endif

}  // namespace hosttest
