// The window and the MP4 recorder, the two outputs that need SDL2 and libav*:
// the program has them in a module beside it (hazeloop-media.so, or in
// LIBDIR/hazeloop when installed), loaded only when a run opens one of
// them, so that a run to a null sink or to PNG frames loads neither library.
// A program that has them linked in (the host's tests and their small show)
// uses its own. Depends on the window's and the video recorder's settings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "media/video_recorder.h"
#include "media/window.h"
#include "start/front_end.h"

namespace host {

// Throws HostError: the window's own (kExitNoDisplay), or the module's when
// it cannot be loaded.
std::unique_ptr<Output> OpenWindow(const WindowSettings& settings, std::function<void()> on_close);
std::unique_ptr<Output> OpenVideoRecorder(const VideoSettings& settings);

// What a recorder from OpenVideoRecorder has written.
struct VideoStats {
  uint64_t frames = 0;
  int width = 0;
  int height = 0;
};
VideoStats RecordedVideo(const Output& recorder);

}  // namespace host

// The module's entry points (media/entry.cpp).
extern "C" {
host::Output* HazeloopOpenWindow(const host::WindowSettings* settings,
                                 std::function<void()>* on_close);
host::Output* HazeloopOpenVideoRecorder(const host::VideoSettings* settings);
void HazeloopRecordedVideo(const host::Output* recorder, host::VideoStats* stats);
}
