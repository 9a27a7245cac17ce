// A one-line progress bar: [#####.....]  48%  0:43.1 of show  3.9x real time
#include "output/progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <utility>

namespace host {

Progress::Progress(bool enabled, std::string what)
    : enabled_(enabled && isatty(STDERR_FILENO)),
      what_(std::move(what)),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

double Progress::WallSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::Update(double seconds, double fraction) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  // At most ten redraws a second, but the first bar, or the first after Clear, is drawn without
  // waiting.
  if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  double wall = std::chrono::duration<double>(now - start_).count();
  constexpr int kWidth = 30;
  char bar[kWidth + 1];
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  // Rounded down, while the percentage is rounded to the nearest: 0.996 fills 29 of 30 places
  // beside 100%. The clamp above keeps this within the bar.
  int filled = int(fraction * kWidth);
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = 0;
  // The carriage return overwrites the old bar in place, and the closing escape erases what a
  // longer one left behind.
  std::fprintf(stderr, "\r[%s] %3d%%  %s of %s  %.1fx real time\033[K", bar,
               int(std::lround(fraction * 100)), FormatDuration(seconds).c_str(), what_.c_str(),
               wall > 0 ? seconds / wall : 0.0);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

std::string FormatDuration(double seconds) {
  // Rounded to tenths before the split, so that carries come out right: 59.96 s becomes 600
  // tenths, "1:00.0", never "0:60.0". Minutes run on past 59.
  long long tenths = seconds > 0 ? std::llround(seconds * 10) : 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
  return buf;
}

}  // namespace host
