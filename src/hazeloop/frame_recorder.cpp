// PNG frames, their index and the sound, in a hidden folder until complete.
#include "hazeloop/frame_recorder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "machine/host_cpus.h"
#include "output/errors.h"
#include "output/exit_codes.h"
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

// A thread for each processor the process may use (under taskset, those it
// names), at most 8: the program's own thread waits for them much of the
// time, so one fewer leaves a processor idle. Each holds a picture or two.
size_t WorkerCount() {
  const unsigned cores = machine::HostCpusUsable();
  return std::clamp<size_t>(cores, 1, 8);
}

}  // namespace

FrameRecorder::FrameRecorder(const std::string& dir) : dir_(dir) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  if (dir_.empty()) throw HostError(kExitUsage, "no folder name given for the frames");
  // Where the frames go: through a symbolic link to where it points.
  target_ = FollowLinks(dir_);
  while (target_.size() > 1 && target_.back() == '/') target_.pop_back();
  struct stat st;
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISDIR(st.st_mode)) throw FileError("create the folder", dir_, ENOTDIR);
  if (!exists && errno != ENOENT) throw FileError("create the folder", dir_, errno);
  try {
    if (exists) {
      // The hidden folder goes inside DIR, on DIR's own file system whatever
      // DIR is (a mount point, a link to another file system, the root),
      // and its files move in one by one.
      RefuseWhatIsNoFile();
      in_place_ = true;
      hidden_.Make(target_, "frames", dir_);
    } else {
      // Beside DIR, in its parent, to become DIR when complete.
      const size_t slash = target_.rfind('/');
      const std::string parent = slash == std::string::npos ? "."
                                 : slash == 0               ? "/"
                                                            : target_.substr(0, slash);
      const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
      made_ = MakeFolders(parent);
      hidden_.Make(parent, name.empty() ? "frames" : name, dir_);
    }
    csv_.Open(hidden_.path() + "/frames.csv");
    static const char kHeader[] = "frame,time_us,order,row\n";
    csv_.Write(kHeader, sizeof kHeader - 1);
    wav_.Open(hidden_.path() + "/audio.wav", WavFormat{machine::kSinkAudioRate, 2, 16});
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
        WritePalettePng(hidden_.path() + name, s.width, s.height, s.pixels.data(), s.rgb.data());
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
    const std::string& hidden = hidden_.path();
    if (const size_t at = message.find(hidden); !hidden.empty() && at != std::string::npos)
      message.replace(at, hidden.size(), dir_);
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

// Whether `name` is one that a recording writes in DIR.
bool FrameRecorder::IsRecordingName(const std::string& name) {
  if (name == "frames.csv" || name == "audio.wav") return true;
  if (name.size() != 16 || name.compare(0, 6, "frame-") != 0 || name.compare(12, 4, ".png") != 0)
    return false;
  return std::all_of(name.begin() + 6, name.begin() + 12,
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The files of a recording replace only files: a FIFO, a device, a socket
// or a folder under one of their names is refused before anything is
// recorded, rather than replaced at the end.
void FrameRecorder::RefuseWhatIsNoFile() {
  std::vector<std::string> names = FolderNames(target_);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    struct stat st;
    if (!IsRecordingName(n) || stat((target_ + "/" + n).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) throw FileError("create", dir_ + "/" + n, EISDIR);
    if (!S_ISREG(st.st_mode))
      throw HostError(kExitCannotCreate,
                      "cannot create " + dir_ + "/" + n +
                          ": something that is not a file is there (a FIFO, "
                          "a device or a socket), which the frames do not replace");
  }
}

// Where DIR was missing, the hidden folder becomes it. Where it exists, the
// recording's files join what it holds, each replacing its namesake (whose
// mode and owner it takes), all or nothing: a move that fails puts every
// file moved so far back where it was.
void FrameRecorder::MoveIn() {
  const std::string hidden = hidden_.path();
  if (!in_place_) {
    if (std::rename(hidden.c_str(), target_.c_str()) == 0) {
      hidden_.Release();
      made_.clear();
      return;
    }
    if (errno != ENOTEMPTY && errno != EEXIST) throw FileError("create the folder", dir_, errno);
    // Something made DIR meanwhile: the files move in one by one.
  }
  std::vector<std::string> names = FolderNames(hidden);
  std::sort(names.begin(), names.end());
  // How a file went in: to a free name; exchanged with its namesake (which
  // is now in the hidden folder under the same name); or, where the file
  // system cannot exchange, after its namesake was set aside there.
  enum class How { kNew, kExchanged, kSetAside };
  struct Moved {
    std::string name;
    How how;
  };
  std::vector<Moved> moved;
  auto aside = [&](const std::string& n) { return hidden + "/.replaced-" + n; };
  auto back_out = [&] {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      const std::string from = hidden + "/" + it->name, to = target_ + "/" + it->name;
      if (it->how == How::kExchanged) {
        renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
      } else {
        std::rename(to.c_str(), from.c_str());
        if (it->how == How::kSetAside) std::rename(aside(it->name).c_str(), to.c_str());
      }
    }
  };
  for (const std::string& n : names) {
    const std::string from = hidden + "/" + n, to = target_ + "/" + n;
    struct stat old;
    const bool there = lstat(to.c_str(), &old) == 0;
    int failed = 0;
    if (there && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
      failed = S_ISDIR(old.st_mode) ? EISDIR : EEXIST;
    } else if (there) {
      if (S_ISREG(old.st_mode)) {
        if (lchown(from.c_str(), old.st_uid, old.st_gid) != 0) {
          [[maybe_unused]] const int ignored = lchown(from.c_str(), uid_t(-1), old.st_gid);
        }
        chmod(from.c_str(), old.st_mode & 07777);
      }
      if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        moved.push_back({n, How::kExchanged});
      } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        failed = errno;
      } else if (std::rename(to.c_str(), aside(n).c_str()) != 0) {
        failed = errno;
      } else if (std::rename(from.c_str(), to.c_str()) != 0) {
        failed = errno;
        std::rename(aside(n).c_str(), to.c_str());
      } else {
        moved.push_back({n, How::kSetAside});
      }
    } else if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ||
               ((errno == EINVAL || errno == ENOSYS) &&
                std::rename(from.c_str(), to.c_str()) == 0)) {
      moved.push_back({n, How::kNew});
    } else {
      failed = errno;
    }
    if (failed) {
      back_out();
      throw FileError("create", dir_ + "/" + n, failed);
    }
  }
  // What was replaced is now in the hidden folder, with it to go.
  for (const std::string& n : FolderNames(hidden)) unlink((hidden + "/" + n).c_str());
  rmdir(hidden.c_str());
  hidden_.Release();
  made_.clear();
}

void FrameRecorder::RemoveAll() {
  wav_.Abort();
  csv_.Abort();
  if (!hidden_.path().empty()) {
    const std::string hidden = hidden_.path();
    for (const std::string& n : FolderNames(hidden)) unlink((hidden + "/" + n).c_str());
    rmdir(hidden.c_str());
    hidden_.Release();
  }
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) rmdir(it->c_str());
  made_.clear();
}

void FrameRecorder::Abort() {
  StopWorkers(true);
  RemoveAll();
}

}  // namespace host
