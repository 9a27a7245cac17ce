// Xvfb, screenshots through ImageMagick, and the window's place on screen.
#include "xserver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace hosttest {

void Sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

Xvfb::Xvfb() {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // Xvfb writes its display number once it takes connections.
  char buf[16] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  if (n > 0) {
    char name[24];
    std::snprintf(name, sizeof name, ":%d", std::atoi(buf));
    display_ = name;
  }
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

Shot Shot::Crop(int x, int y, int w, int h) const {
  Shot s;
  s.width = w;
  s.height = h;
  s.rgb.resize(size_t(w) * size_t(h) * 3);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      const uint8_t* p = at(x + col, y + row);
      uint8_t* q = &s.rgb[(size_t(row) * size_t(w) + size_t(col)) * 3];
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
    }
  return s;
}

bool Screenshot(const std::string& display, Shot& shot) {
  // A binary PPM of 8-bit samples (ImageMagick's Q16 build writes 16 by
  // default).
  std::string cmd = "DISPLAY=" + display + " import -window root -depth 8 ppm:- 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  int max = 0;
  if (std::fscanf(p, "P6 %d %d %d", &shot.width, &shot.height, &max) != 3 || max != 255) {
    pclose(p);
    return false;
  }
  std::fgetc(p);
  shot.rgb.resize(size_t(shot.width) * size_t(shot.height) * 3);
  size_t got = std::fread(shot.rgb.data(), 1, shot.rgb.size(), p);
  return pclose(p) == 0 && got == shot.rgb.size();
}

#ifdef HAZELOOP_HAVE_XTEST
Window FindWindow(Display* d, Window w, const std::string& name) {
  char* found_name = nullptr;
  if (XFetchName(d, w, &found_name) && found_name) {
    bool match = name == found_name;
    XFree(found_name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = FindWindow(d, children[i], name);
  if (children) XFree(children);
  return found;
}

bool WindowPlace(Display* d, Window w, Place& place) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return false;
  Window child;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &place.x, &place.y, &child))
    return false;
  place.width = a.width;
  place.height = a.height;
  return true;
}
#endif

}  // namespace hosttest
