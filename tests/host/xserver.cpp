// Xvfb on a reserved display number, screenshots through ImageMagick, and
// the window's place on screen.
#include "xserver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace hosttest {

namespace {

// The pid that a lock file names, or -1.
pid_t LockHolder(const std::string& path) {
  std::ifstream in(path);
  long pid = -1;
  if (!(in >> pid) || pid <= 0) return -1;
  return pid_t(pid);
}

}  // namespace

void Sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string DisplayLockFile(int n) {
  return "/tmp/.X" + std::to_string(n) + "-lock";
}

Xvfb::Xvfb() {
  // Another program may have claimed the number Xvfb found free while it
  // was starting: then a new server finds another.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (!Start()) return;
    if (Reserve()) return;
    Stop();
    Sleep(0.05 * (attempt + 1));
  }
}

Xvfb::~Xvfb() {
  Stop();
}

bool Xvfb::Start() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    std::string fd = std::to_string(fds[1]);
    // -noreset: an X server resets itself when its last client goes away,
    // and a client that connects meanwhile (the program, just as a
    // screenshot has been taken) is refused.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // Xvfb writes its display number once it takes connections.
  std::string got;
  char buf[16];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) got.append(buf, size_t(n));
    if (n == 0 || got.find('\n') != std::string::npos) break;
    if (n < 0 && errno != EINTR) break;
  }
  close(fds[0]);
  if (got.empty() || got[0] < '0' || got[0] > '9') {
    Stop();
    return false;
  }
  number_ = std::atoi(got.c_str());
  char name[24];
  std::snprintf(name, sizeof name, ":%d", number_);
  display_ = name;
  return true;
}

// Writes the lock file as X servers do (the pid in eleven characters),
// under a name of its own first and then linked into place, so that it
// appears whole or not at all.
bool Xvfb::Reserve() {
  const std::string lock = DisplayLockFile(number_);
  std::string temp = (std::filesystem::path("/tmp") / ".hazeloop-lock-XXXXXX").string();
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  char line[16];
  int n = std::snprintf(line, sizeof line, "%10d\n", int(pid_));
  bool written = write(fd, line, size_t(n)) == n;
  fchmod(fd, 0444);
  close(fd);
  for (int tries = 0; written && tries < 2 && !reserved_; ++tries) {
    if (link(temp.c_str(), lock.c_str()) == 0) {
      reserved_ = true;
    } else if (errno == EEXIST) {
      // A lock whose server has gone is stale, as X servers take it.
      pid_t holder = LockHolder(lock);
      if (holder > 0 && kill(holder, 0) != 0 && errno == ESRCH)
        unlink(lock.c_str());
      else
        break;
    } else {
      break;
    }
  }
  unlink(temp.c_str());
  return reserved_;
}

void Xvfb::Stop() {
  if (reserved_ && LockHolder(DisplayLockFile(number_)) == pid_)
    unlink(DisplayLockFile(number_).c_str());
  reserved_ = false;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  number_ = -1;
  display_.clear();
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

namespace {

std::atomic<int> gXErrors{0};

int CountError(Display*, XErrorEvent*) {
  ++gXErrors;
  return 0;
}

}  // namespace

Display* OpenDisplay(const std::string& name) {
  XSetErrorHandler(CountError);
  Display* d = nullptr;
  for (int i = 0; i < 500 && !d; ++i) {  // up to 10 s on a loaded machine
    d = XOpenDisplay(name.c_str());
    if (!d) Sleep(0.02);
  }
  return d;
}

int XErrorsSeen() {
  return gXErrors.load();
}

Window FindWindow(Display* d, Window w, const std::string& name) {
  if (WindowName(d, w) == name) return w;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = FindWindow(d, children[i], name);
  if (children) XFree(children);
  return found;
}

std::string WindowName(Display* d, Window w) {
  char* name = nullptr;
  std::string s;
  if (XFetchName(d, w, &name) && name) s = name;
  if (name) XFree(name);
  return s;
}

bool WindowPlace(Display* d, Window w, Place& place) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
  Window child;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &place.x, &place.y, &child))
    return false;
  place.width = a.width;
  place.height = a.height;
  return true;
}

bool WaitForWindow(Display* d, const std::string& name, double timeout, Window& w, Place& place) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  do {
    w = FindWindow(d, DefaultRootWindow(d), name);
    if (w && WindowPlace(d, w, place)) return true;
    Sleep(0.01);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

#endif

}  // namespace hosttest
