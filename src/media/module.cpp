// Loading the media module on first use, or using the entry points linked
// into the program. Depends on the dynamic loader (dlopen).
#include "media/module.h"

#include <dlfcn.h>

#include <string>

#include "output/exit_codes.h"
#include "output/program_module.h"

// Defined where the program links the module's code in; null otherwise.
extern "C" {
[[gnu::weak]] host::Output* HazeloopOpenWindow(const host::WindowSettings*, std::function<void()>*);
[[gnu::weak]] host::Output* HazeloopOpenVideoRecorder(const host::VideoSettings*);
[[gnu::weak]] void HazeloopRecordedVideo(const host::Output*, host::VideoStats*);
}

namespace host {

namespace {

constexpr const char* kModuleName = "hazeloop-media.so";

// Loaded once and kept until the program ends.
void* Module(int exit_code) {
  static void* handle = nullptr;
  if (!handle) handle = OpenProgramModule(kModuleName, "the window and video module", exit_code);
  return handle;
}

template <typename Fn>
Fn* Entry(Fn* linked, const char* name, int exit_code) {
  if (linked) return linked;
  void* fn = dlsym(Module(exit_code), name);
  if (!fn) throw HostError(exit_code, std::string("the window and video module lacks ") + name);
  return reinterpret_cast<Fn*>(fn);
}

}  // namespace

std::unique_ptr<Output> OpenWindow(const WindowSettings& settings, std::function<void()> on_close) {
  auto* open = Entry(HazeloopOpenWindow, "HazeloopOpenWindow", kExitNoDisplay);
  return std::unique_ptr<Output>(open(&settings, &on_close));
}

std::unique_ptr<Output> OpenVideoRecorder(const VideoSettings& settings) {
  auto* open = Entry(HazeloopOpenVideoRecorder, "HazeloopOpenVideoRecorder", kExitEncoder);
  return std::unique_ptr<Output>(open(&settings));
}

VideoStats RecordedVideo(const Output& recorder) {
  VideoStats stats;
  Entry(HazeloopRecordedVideo, "HazeloopRecordedVideo", kExitEncoder)(&recorder, &stats);
  return stats;
}

}  // namespace host
