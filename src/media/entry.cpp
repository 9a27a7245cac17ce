// The media module's entry points: the window and the video recorder made
// and asked through C names that the program finds with dlsym.
#include "media/module.h"
#include "output/stop_signals.h"

extern "C" {

host::Output* HazeloopOpenWindow(const host::WindowSettings* settings,
                                 std::function<void()>* on_close) {
  return new host::Window(*settings, std::move(*on_close),
                          [] { return host::PendingStopSignal() != 0; });
}

host::Output* HazeloopOpenVideoRecorder(const host::VideoSettings* settings) {
  return new host::VideoRecorder(*settings);
}

void HazeloopRecordedVideo(const host::Output* recorder, host::VideoStats* stats) {
  const auto& video = static_cast<const host::VideoRecorder&>(*recorder);
  *stats = host::VideoStats{video.frames_written(), video.width(), video.height()};
}

}  // extern "C"
