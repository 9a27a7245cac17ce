// The progress bar of a long run (the recorder, the module tool's render) on
// a terminal (standard error), redrawn a few times a second, and the
// durations of the summary line at the end.
#pragma once

#include <chrono>
#include <string>

namespace host {

class Progress {
 public:
  // Draws nothing unless standard error is a terminal. `what` names what
  // the seconds are of ("show", "song").
  explicit Progress(bool enabled, std::string what = "show");
  // `seconds` done; `fraction` of the whole (negative: unknown).
  void Update(double seconds, double fraction);
  // Removes the bar before other output.
  void Clear();
  double WallSeconds() const;

 private:
  bool enabled_;
  std::string what_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

// "1:29.6" for 89.6 seconds.
std::string FormatDuration(double seconds);

}  // namespace host
