// PNG frames, their index and the sound, in a hidden folder until complete.
#include "hazeloop/frame_recorder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "machine/host_cpus.h"
#include "output/errors.h"
#include "output/png_file.h"
#include "output/stop_signals.h"

namespace host {

namespace {

std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// Enough threads to keep up with the program's own on the processors the
// process may use (under taskset, those it names), at most 8; each holds a
// picture or two.
size_t WorkerCount() {
  const unsigned cores = machine::HostCpusUsable();
  return std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 1, 8);
}

}  // namespace

FrameRecorder::FrameRecorder(const std::string& dir) : dir_(dir) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  struct stat st;
  const bool exists = stat(dir_.c_str(), &st) == 0;
  if (exists && !S_ISDIR(st.st_mode)) throw FileError("create the folder", dir_, ENOTDIR);
  if (!exists && errno != ENOENT) throw FileError("create the folder", dir_, errno);
  // The hidden folder goes beside DIR, in its parent (DIR's own path where
  // it exists, so that "." has one).
  std::string where = dir_;
  if (exists) {
    if (char* real = realpath(dir_.c_str(), nullptr)) {
      where = real;
      std::free(real);
    }
  }
  const size_t slash = where.rfind('/');
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : where.substr(0, slash);
  const std::string name = slash == std::string::npos ? where : where.substr(slash + 1);
  if (!exists) made_ = MakeFolders(parent);
  try {
    try {
      hidden_ = MakeHiddenFolder(parent, name.empty() ? "frames" : name, dir_);
    } catch (const HostError&) {
      // A folder whose parent takes no new names (the root, a read-only
      // parent): the hidden folder goes inside it.
      if (!exists) throw;
      hidden_ = MakeHiddenFolder(where, "frames", dir_);
    }
    csv_.Open(hidden_ + "/frames.csv");
    static const char kHeader[] = "frame,time_us,order,row\n";
    csv_.Write(kHeader, sizeof kHeader - 1);
    wav_.Open(hidden_ + "/audio.wav", WavFormat{machine::kSinkAudioRate, 2, 16});
  } catch (...) {
    RemoveAll();
    throw;
  }
  const size_t n = WorkerCount();
  max_queue_ = 4 * n;
  for (size_t i = 0; i < n; ++i) workers_.emplace_back([this] { Work(); });
}

FrameRecorder::~FrameRecorder() {
  Abort();
}

void FrameRecorder::Work() {
  BlockStopSignalsInThisThread();
  for (;;) {
    Picture picture;
    std::exception_ptr failed;  // a picture failed: the rest are dropped
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_;
      work_.wait(lock, [&] { return !queue_.empty() || stopping_; });
      --idle_;
      if (queue_.empty()) return;
      picture = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      failed = failure_;
    }
    if (!failed) {
      try {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06" PRIu64 ".png", picture.index);
        const Screen& s = picture.screen;
        WritePalettePng(hidden_ + name, s.width, s.height, s.pixels.data(), s.rgb.data());
      } catch (...) {
        failed = std::current_exception();
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failed && !failure_) failure_ = failed;
      spare_.push_back(std::move(picture));
      --busy_;
      // Only the program's thread waits for a worker, and only now and then.
      if (waiting_) room_.notify_one();
    }
  }
}

void FrameRecorder::StopWorkers(bool drop) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (drop) queue_.clear();
    waiting_ = true;
    room_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
    waiting_ = false;
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
}

void FrameRecorder::RethrowWorkerFailure() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
}

// The files' errors name them as the user asked for them, not under the
// hidden folder they grow in.
template <typename Fn>
void FrameRecorder::AsAskedFor(Fn fn) {
  try {
    fn();
  } catch (const HostError& e) {
    std::string message = e.what();
    if (const size_t at = message.find(hidden_); !hidden_.empty() && at != std::string::npos)
      message.replace(at, hidden_.size(), dir_);
    throw HostError(e.exit_code, message);
  }
}

void FrameRecorder::Frame(const machine::Frame& f, SongPosition pos) {
  ThrowPending();
  AsAskedFor([&] {
    Picture picture;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      waiting_ = true;
      room_.wait(lock, [&] { return queue_.size() < max_queue_ || failure_; });
      waiting_ = false;
      if (failure_) std::rethrow_exception(failure_);
      if (!spare_.empty()) {
        picture = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    picture.index = f.index;
    ScreenFromFrame(f, picture.screen);
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(picture));
      wake = idle_ > 0;
    }
    if (wake) work_.notify_one();
    // Order and row stay empty for a program without a song position.
    char line[96];
    int n = pos.order < 0 ? std::snprintf(line, sizeof line, "%" PRIu64 ",%" PRIu64 ",,\n", f.index,
                                          f.time / machine::kPsPerUs)
                          : std::snprintf(line, sizeof line, "%" PRIu64 ",%" PRIu64 ",%d,%d\n",
                                          f.index, f.time / machine::kPsPerUs, pos.order, pos.row);
    csv_.Write(line, size_t(n));
  });
  ++frames_;
}

void FrameRecorder::Audio(const int16_t* stereo, size_t frames) {
  Guard([&] { AsAskedFor([&] { wav_.Write(stereo, frames); }); });
}

void FrameRecorder::Finish(machine::VTime end) {
  ThrowPending();
  AsAskedFor([&] {
    StopWorkers(false);
    RethrowWorkerFailure();
    const uint64_t end_frame = AudioFramesAt(end);
    wav_.Finish(end_frame > audio_start_ ? end_frame - audio_start_ : 0);
    csv_.Commit();
  });
  MoveIn();
}

// Where DIR is missing or empty, the hidden folder becomes it; where it
// holds files, the recording's files join them, each replacing its
// namesake.
void FrameRecorder::MoveIn() {
  if (std::rename(hidden_.c_str(), dir_.c_str()) != 0) {
    if (errno != ENOTEMPTY && errno != EEXIST && errno != EINVAL && errno != EBUSY)
      throw FileError("create the folder", dir_, errno);
    for (const std::string& n : FolderNames(hidden_))
      if (std::rename((hidden_ + "/" + n).c_str(), (dir_ + "/" + n).c_str()) != 0)
        throw FileError("create", dir_ + "/" + n, errno);
    rmdir(hidden_.c_str());
  }
  hidden_.clear();
  made_.clear();
}

void FrameRecorder::RemoveAll() {
  wav_.Abort();
  csv_.Abort();
  if (!hidden_.empty()) {
    for (const std::string& n : FolderNames(hidden_)) unlink((hidden_ + "/" + n).c_str());
    rmdir(hidden_.c_str());
    hidden_.clear();
  }
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) rmdir(it->c_str());
  made_.clear();
}

void FrameRecorder::Abort() {
  StopWorkers(true);
  RemoveAll();
}

}  // namespace host
