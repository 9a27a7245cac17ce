// The module tool's signals, raw keys and status line.
#include "mod_tool/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "output/stop_signals.h"

namespace modtool {

namespace {

// The terminal's settings before raw mode, for every way out (signal
// handlers included: tcsetattr may be called from one).
struct termios gSaved;
struct termios gRaw;
volatile std::sig_atomic_t gRawOn = 0;

// Ctrl+Z: the terminal as it was while the tool is stopped, raw again when
// it goes on.
void OnSuspend(int) {
  if (gRawOn) tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Continued.
  std::signal(SIGTSTP, OnSuspend);
  if (gRawOn) tcsetattr(STDIN_FILENO, TCSANOW, &gRaw);
}

}  // namespace

void CheckSignal() {
  host::ThrowIfStopSignal();
}

namespace {
Terminal* gOuter = nullptr;  // the terminal that set raw mode
}  // namespace

Terminal::Terminal() : pending_(gOuter ? gOuter->own_pending_ : own_pending_) {
  status_ = isatty(STDERR_FILENO) != 0;
  if (gRawOn) {  // inside another's time: its raw mode holds (a list's songs)
    keys_ = true;
    inner_ = true;
    return;
  }
  if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &gSaved) != 0) return;
  gRaw = gSaved;
  gRaw.c_lflag &= tcflag_t(~(ICANON | ECHO));
  gRaw.c_cc[VMIN] = 0;
  gRaw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &gRaw) != 0) return;
  gRawOn = 1;
  gOuter = this;
  keys_ = true;
  std::signal(SIGTSTP, OnSuspend);
}

Terminal::~Terminal() {
  ClearStatus();
  if (!keys_ || inner_) return;
  std::signal(SIGTSTP, SIG_DFL);
  gRawOn = 0;
  gOuter = nullptr;
  tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
}

Key Terminal::ReadKey() {
  if (!keys_) return Key::kNone;
  char buf[64];
  const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n > 0) pending_.append(buf, size_t(n));
  while (!pending_.empty()) {
    const char c = pending_[0];
    if (c == '\x1b') {
      if (pending_.size() == 1) {  // Escape by itself
        pending_.clear();
        return Key::kQuit;
      }
      if (pending_[1] != '[' && pending_[1] != 'O') {
        pending_.erase(0, 1);
        return Key::kQuit;
      }
      if (pending_.size() < 3) return Key::kNone;  // the rest is on its way
      // A sequence runs to its first letter or '~'.
      size_t end = 2;
      while (end < pending_.size() &&
             !((pending_[end] >= 'A' && pending_[end] <= 'Z') ||
               (pending_[end] >= 'a' && pending_[end] <= 'z') || pending_[end] == '~'))
        ++end;
      if (end == pending_.size()) return Key::kNone;
      const char final = pending_[end];
      pending_.erase(0, end + 1);
      if (final == 'C') return Key::kNext;      // right arrow
      if (final == 'D') return Key::kPrevious;  // left arrow
      continue;
    }
    pending_.erase(0, 1);
    if (c >= '0' && c <= '9') {
      muted_channel_ = c == '0' ? 9 : c - '1';
      return Key::kMute;
    }
    switch (c) {
      case ' ':
        return Key::kPause;
      case 'n':
      case 'N':
      case '>':
      case '.':
        return Key::kNext;
      case 'p':
      case 'P':
      case '<':
      case ',':
        return Key::kPrevious;
      case 'l':
      case 'L':
        return Key::kLoop;
      case 'q':
      case 'Q':
        return Key::kQuit;
      case ']':
      case 'f':
      case 'F':
        return Key::kSeekOn;
      case '[':
      case 'b':
      case 'B':
        return Key::kSeekBack;
      case '+':
      case '=':
        return Key::kLouder;
      case '-':
      case '_':
        return Key::kSofter;
      case 'h':
      case 'H':
      case '?':
        return Key::kHelp;
      default:
        break;
    }
  }
  return Key::kNone;
}

void Terminal::Status(const std::string& line) {
  if (!status_) return;
  struct winsize ws {};
  size_t width = 80;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) width = ws.ws_col;
  const std::string shown = line.substr(0, width - 1);
  std::fprintf(stderr, "\r%s\033[K", shown.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Terminal::ClearStatus() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace modtool
