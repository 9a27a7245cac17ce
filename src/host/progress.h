// The recorder's progress bar on a terminal (standard error), redrawn a few
// times a second, and the summary line at the end.
#pragma once

#include <chrono>
#include <string>

namespace host {

class Progress {
 public:
  // Draws nothing unless standard error is a terminal.
  explicit Progress(bool enabled);
  // `show_seconds` of the show done; `fraction` of the whole (negative:
  // unknown).
  void Update(double show_seconds, double fraction);
  // Removes the bar before other output.
  void Clear();
  double WallSeconds() const;

 private:
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

// "1:29.6" for 89.6 seconds.
std::string FormatDuration(double seconds);

}  // namespace host
