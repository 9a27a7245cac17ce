// Loading the media module on first use, or using the entry points linked
// into the program. Depends on the dynamic loader (dlopen).
#include "media/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "output/exit_codes.h"

// Defined where the program links the module's code in; null otherwise.
extern "C" {
[[gnu::weak]] host::Output* HazeloopOpenWindow(const host::WindowSettings*, std::function<void()>*);
[[gnu::weak]] host::Output* HazeloopOpenVideoRecorder(const host::VideoSettings*);
[[gnu::weak]] void HazeloopRecordedVideo(const host::Output*, host::VideoStats*);
}

namespace host {

namespace {

constexpr const char* kModuleName = "hazeloop-media.so";

std::string ProgramFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string p(path, size_t(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

// The module beside the program (the build folder), else where `cmake
// --install` puts it; loaded once and kept until the program ends.
void* Module(int exit_code) {
  static void* handle = nullptr;
  if (handle) return handle;
  const std::string folder = ProgramFolder();
  std::string errors;
  for (const std::string& path :
       {folder + "/" + kModuleName, folder + "/" HAZELOOP_INSTALLED_MODULE_DIR "/" + kModuleName}) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) return handle;
    errors += errors.empty() ? "" : "; ";
    errors += dlerror();
  }
  throw HostError(exit_code, "cannot load the window and video module: " + errors);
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
