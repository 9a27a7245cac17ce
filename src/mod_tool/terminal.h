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

enum class Key {
  kNone,
  kPause,
  kNext,
  kPrevious,
  kLoop,
  kQuit,
  kSeekOn,    // ] or f: 10 s on
  kSeekBack,  // [ or b: 10 s back
  kLouder,    // + or =
  kSofter,    // -
  kHelp,      // h or ?
  kMute,      // 1 to 9 and 0: channel 1 to 10 (Terminal::muted_channel())
};

class Terminal {
 public:
  // Keys when standard input is a terminal; the status line when standard
  // error is one. One made while another lives shares its raw mode and
  // leaves it on (a list of songs keeps the keys typed between two).
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool keys() const { return keys_; }
  bool status() const { return status_; }
  // The next key waiting, without waiting (kNone: none).
  Key ReadKey();
  // kMute's channel, from 0.
  int muted_channel() const { return muted_channel_; }
  // Redraws the status line (cut to the terminal's width).
  void Status(const std::string& line);
  // Removes the status line before other output.
  void ClearStatus();

 private:
  bool keys_ = false;
  bool status_ = false;
  bool drawn_ = false;
  bool inner_ = false;
  int muted_channel_ = 0;
  // Bytes read but not yet made into keys: the outer terminal's, which an
  // inner one reads on with.
  std::string own_pending_;
  std::string& pending_;
};

}  // namespace modtool
