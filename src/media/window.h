// The window (SDL2): the show in real time with its sound. Each retrace's
// picture is shown when the sound of that moment reaches the speaker, at the
// 4:3 shape of a VGA monitor; keys go to the virtual keyboard, except the
// window's own (pause, moving through the show, volume, screenshot, full
// screen, the key help). Virtual time follows the sound: Pace holds the
// program back so that it runs only a little ahead of what the speaker
// plays, and when the host falls behind, pictures are dropped rather than
// shown late. Paused, Pace holds the program until the user resumes. A move
// through the show (the timeline, the keys) is a seek, thrown from Pace as
// SeekRequest; Live then says where the new run begins. At the end the
// window shows the screen the program left until a key is pressed. The
// volume, mute and the window's size are remembered for the next run
// (window_memory.h).
#pragma once

#include <functional>
#include <memory>

#include "start/front_end.h"
#include "start/show_start.h"

namespace host {

struct WindowSettings {
  bool fullscreen = false;
  int scale = 3;             // the window is 320 x 240 times this
  bool scale_given = false;  // --window-scale: this scale, not the size remembered
  bool stats = false;        // print the pacing figures at the end
  bool exit_at_end = false;  // the end screen for kEndScreenSeconds, not until a key
  Timeline timeline;         // the show's steps and end, for the timeline and the keys
};

class Window : public Output {
 public:
  // Opens the window and the sound device. Throws HostError with
  // kExitNoDisplay when there is no display; without a sound device the
  // show plays silent after one warning line. `on_close` runs when the user
  // closes the window during the show; `interrupted` says whether a signal
  // asks the program to stop (it ends a pause and the end screen).
  Window(const WindowSettings& settings, std::function<void()> on_close,
         std::function<bool()> interrupted);
  ~Window() override;

  void Frame(const machine::Frame& f, SongPosition pos) override;
  void Audio(const int16_t* stereo, size_t frames) override;
  void Pace(machine::VTime now) override;
  void Live(uint64_t retrace, uint64_t audio_frame) override;
  void EndScreen(const machine::Frame& f, SongPosition pos) override;
  void Finish(machine::VTime end) override;
  void Abort() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
