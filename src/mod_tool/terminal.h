// The module tool's terminal: for `play`, the keys read from a terminal in
// raw mode and a one-line status redrawn in place. The terminal's settings are given back
// on every way out: at the end, on a signal, and while the tool is
// suspended (Ctrl+Z). Depends on POSIX termios only.
#pragma once

#include <string>

namespace modtool {

// The stop signals are the host's (output/stop_signals.h): CheckSignal throws
// host::HostStop once one came; the run stops, its outputs are dropped on
// the way out.
void CheckSignal();

enum class Key { kNone, kPause, kNext, kPrevious, kLoop, kQuit };

class Terminal {
 public:
  // Keys when standard input is a terminal; the status line when standard
  // error is one.
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool keys() const { return keys_; }
  bool status() const { return status_; }
  // The next key waiting, without waiting (kNone: none).
  Key ReadKey();
  // Redraws the status line (cut to the terminal's width).
  void Status(const std::string& line);
  // Removes the status line before other output.
  void ClearStatus();

 private:
  bool keys_ = false;
  bool status_ = false;
  bool drawn_ = false;
  std::string pending_;  // bytes read but not yet made into keys
};

}  // namespace modtool
