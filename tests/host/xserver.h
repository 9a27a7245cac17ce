// X servers for the host's window tests (Xvfb), screenshots of them, and
// finding the program's window on them, robust to a window that goes away
// while it is looked at.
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

// An X server of our own, 1024x768, 24 bits. Xvfb picks a display number
// that is free (-displayfd) and says which; the number is then reserved as
// X servers reserve theirs, by the lock file /tmp/.X<n>-lock naming the
// server, so that servers that other programs start with a number of their
// choosing keep off it. Tests that run at once each get a server of their
// own.
class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  const std::string& display() const { return display_; }  // empty if it did not start
  int number() const { return number_; }
  pid_t pid() const { return pid_; }

 private:
  bool Start();
  bool Reserve();
  void Stop();
  pid_t pid_ = -1;
  int number_ = -1;
  std::string display_;
  bool reserved_ = false;
};

// The lock file that reserves display number n.
std::string DisplayLockFile(int n);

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
// A connection to the display, waiting up to 10 s for the server. From then
// on X errors (a request about a window that has just gone away) are counted
// rather than ending the test program.
Display* OpenDisplay(const std::string& name);
int XErrorsSeen();
// The window named `name` under `w`, or 0.
Window FindWindow(Display* d, Window w, const std::string& name);
// The window's name (its title), or "" if it has gone.
std::string WindowName(Display* d, Window w);
// Where the inside of a window that is on show lies on the screen; false if
// it is not (any more).
struct Place {
  int x = 0, y = 0, width = 0, height = 0;
};
bool WindowPlace(Display* d, Window w, Place& place);
// Waits up to `timeout` seconds for a window named `name` to be on show.
bool WaitForWindow(Display* d, const std::string& name, double timeout, Window& w, Place& place);
#endif

}  // namespace hosttest
