// The browser host: the virtual PC's side of the web page. It keeps the
// pictures of the display until the sound of their moment is at the
// speaker, hands the sound to the page's Web Audio output, holds the program
// back inside Pace so that virtual time follows the audio clock, yielding to
// the browser there (ASYNCIFY: the program's stack is saved and the page
// runs until the next animation frame), and feeds the keys that the page
// collected to the virtual keyboard.
//
// The page's own part (canvas, Web Audio, input, start and restart) is
// JavaScript (page.js, audio-output.js); this file talks to it through a
// handful of EM_JS calls to `Module.page`.
//
// The program's end: the program's stack cannot be unwound by a C++
// exception once it has been suspended and resumed, so OnExit ends the run
// for good by suspending the program without a wake-up. Nothing of that
// instance runs again but the calls the page makes to finish the last
// picture; a restart is a fresh module instance.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "machine/sink.h"
#include "start/front_end.h"
#include "start/screen.h"

namespace host::web {

// A key the page saw, waiting to reach the virtual keyboard.
struct PageKey {
  uint8_t scancode;
  bool pressed;
  bool extended;
};

class PageHost : public machine::Sink {
 public:
  // `song_position` gives the song position at a retrace, for the page's
  // figures; nullptr when the program has none.
  explicit PageHost(SongPosition (*song_position)() = nullptr) : song_position_(song_position) {}

  void OnFrame(const machine::Frame& f) override;
  void OnConsole(char c) override;
  void OnAudio(const int16_t* stereo, size_t frames) override;
  void Pace(machine::VTime now) override;
  void OnExit(int code) override;

  // Shows the newest picture whose time is at or before `clock` seconds of
  // virtual time (older due ones are dropped); returns whether one was
  // drawn. A negative clock shows nothing.
  bool PresentDue(double clock);
  // The picture last drawn, as the program made it: width x height palette
  // indices (nothing before the first picture) and the 768 6-bit DAC values
  // of its palette.
  const Screen& Shown() const { return screen_; }
  const uint8_t* ShownPalette() const { return shown_palette_.data(); }
  // Draws the screen that the program left, with DOS's prompt and the
  // cursor on or off (the page blinks it after the end).
  void ShowEndScreen(bool cursor_on);
  // A key event from the page, applied at the program's next turn.
  void QueueKey(PageKey key) { keys_.push_back(key); }

 private:
  struct Picture {
    FrameCopy frame;
    int order = -1;  // the song position at that retrace
    int row = -1;
  };

  void ApplyKeys();
  void FlushAudio();
  void Queue(const machine::Frame& f);
  void Draw(const Picture& p);

  SongPosition (*song_position_)();
  std::deque<Picture> pictures_;  // oldest first
  Picture end_;                   // the screen the program left, without the prompt
  std::vector<Picture> spare_;
  Screen screen_;  // the picture last drawn
  std::array<uint8_t, 768> shown_palette_{};
  std::vector<uint32_t> rgba_;
  std::vector<PageKey> keys_;
  std::vector<float> audio_;   // stereo frames not yet handed to the page
  uint64_t audio_frames_ = 0;  // received since power-on
  uint64_t retraces_ = 0;
  double lag_max_ = 0;        // seconds the sound's delivery trailed the program, recently
  double turn_start_ms_ = 0;  // wall time when the program got its current turn
};

}  // namespace host::web
