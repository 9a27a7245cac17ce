// PNG frames, their index and the sound, in a hidden folder until complete.
#include "host/frame_recorder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "host/errors.h"
#include "host/png_file.h"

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
}

FrameRecorder::~FrameRecorder() {
  Abort();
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
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06" PRIu64 ".png", f.index);
    ScreenFromFrame(f, screen_);
    WritePalettePng(hidden_ + name, screen_.width, screen_.height, screen_.pixels.data(),
                    screen_.rgb.data());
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
    wav_.Finish(AudioFramesAt(end));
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
  RemoveAll();
}

}  // namespace host
