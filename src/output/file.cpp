// Output files made unnamed and linked in when complete (or under a hidden
// name, renamed), streams written in place, the removal of what killed runs
// left, and the classification of file errors into the host's exit codes.
#include "output/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "output/errors.h"
#include "output/exit_codes.h"
#include "output/stop_signals.h"

namespace host {

HostError FileError(const std::string& doing, const std::string& path, int errnum) {
  bool write_failure =
      errnum == ENOSPC || errnum == EFBIG || errnum == EIO || errnum == EDQUOT || errnum == EPIPE;
  return HostError(write_failure ? kExitWriteFailed : kExitCannotCreate,
                   "cannot " + doing + " " + path + ": " + std::strerror(errnum));
}

namespace {

constexpr size_t kBufferBytes = 256 * 1024;
// A write of at most PIPE_BUF bytes to a pipe that poll found writable
// takes no wait: what a stream gets at a time.
constexpr size_t kStreamChunk = 4096;
constexpr char kTempTag[] = ".hazeloop-";

void SplitPath(const std::string& path, std::string& dir, std::string& name) {
  const size_t slash = path.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".NAME.hazeloop-PID-" and six random letters or digits.
std::string HiddenName(const std::string& dir, const std::string& name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::string s = dir + "/." + name + kTempTag + std::to_string(getpid()) + "-";
  for (int i = 0; i < 6; ++i) s += kLetters[random() % (sizeof kLetters - 1)];
  return s;
}

// The pid in a hidden temporary's name, or 0 when the name is not one.
pid_t TempOwner(const std::string& name) {
  const size_t tag = name.rfind(kTempTag);
  if (name.size() < 2 || name[0] != '.' || tag == std::string::npos || tag < 1) return 0;
  const size_t digits = tag + sizeof kTempTag - 1;
  const size_t dash = name.find('-', digits);
  if (dash == std::string::npos || dash == digits || name.size() != dash + 7) return 0;
  pid_t pid = 0;
  for (size_t i = digits; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9' || pid > 1000000000) return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  for (size_t i = dash + 1; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return 0;
  return pid;
}

bool ProcessGone(pid_t pid) {
  return pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH;
}

// A folder of files only: its files, then the folder.
void RemoveFolderOfFiles(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> files;
  bool only_files = true;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st;
    if (lstat((dir + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) only_files = false;
    files.push_back(n);
  }
  closedir(d);
  if (!only_files) return;
  for (const std::string& n : files) unlink((dir + "/" + n).c_str());
  rmdir(dir.c_str());
}

// "/dev/stdout", "/dev/stderr", "/dev/fd/N", "/proc/self/fd/N": the open
// file N of this process (-1 otherwise).
int OpenFileNumber(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t n = std::strlen(prefix);
    if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 6) continue;
    if (path.find_first_not_of("0123456789", n) != std::string::npos) continue;
    return std::atoi(path.c_str() + n);
  }
  return -1;
}

// The file that an output path writes in place, if it is a stream: an open
// file's number (>= 0), or -2 for a path to open; -1 for a file of its own.
int StreamTarget(const std::string& path) {
  if (path == "-") return 1;
  if (int n = OpenFileNumber(path); n >= 0) return n;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return -2;
  return -1;
}

}  // namespace

void RemoveStaleTemporaries(const std::string& dir) {
  static std::mutex mutex;
  static std::set<std::string> done;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!done.insert(dir).second) return;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    const pid_t owner = TempOwner(n);
    struct stat st;
    if (owner == 0 || lstat((dir + "/" + n).c_str(), &st) != 0 || st.st_uid != geteuid()) continue;
    if ((S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && ProcessGone(owner)) stale.push_back(n);
  }
  closedir(d);
  for (const std::string& n : stale) {
    const std::string p = dir + "/" + n;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      RemoveFolderOfFiles(p);
    else
      unlink(p.c_str());
  }
}

bool WritesToStandardOutput(const std::string& path) {
  if (path == "-" || OpenFileNumber(path) == 1) return true;
  struct stat a, b;
  return !path.empty() && stat(path.c_str(), &a) == 0 && fstat(1, &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsStreamPath(const std::string& path) {
  return StreamTarget(path) != -1;
}

OutputFile::~OutputFile() {
  Abort();
}

void OutputFile::Open(const std::string& path, Creation how) {
  Abort();
  path_ = path;
  position_ = end_ = 0;
  buffer_.clear();
  buffer_.reserve(kBufferBytes);
  const int stream = StreamTarget(path);
  if (stream >= 0) {
    const int fd = fcntl(stream, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) throw FileError("write", path, errno);
    OpenStream(fd);
    return;
  }
  if (stream == -2) {
    // A FIFO with no reader yet: open without waiting, and try again.
    for (;;) {
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        OpenStream(fd);
        return;
      }
      if (errno != ENXIO && errno != EINTR) throw FileError("open", path, errno);
      ThrowIfStopSignal();
      std::this_thread::sleep_for(kStopPoll);
    }
  }

  // A file of our own: where it goes (through a symbolic link to its
  // target), which must not be a folder.
  std::string target = path;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      if (char* real = realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
      }
    }
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw FileError("create", path, EISDIR);
  }
  std::string dir, name;
  SplitPath(target, dir, name);
  if (name.empty() || name == "." || name == "..") throw FileError("create", path, EISDIR);
  RemoveStaleTemporaries(dir);
  target_ = target;
#ifdef O_TMPFILE
  if (how == Creation::kUnnamedWherePossible) {
    const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      kind_ = Kind::kUnnamed;
      seekable_ = true;
      // linkat reaches the unnamed file through /proc; without it, a name.
      if (access(ReadableName().c_str(), F_OK) == 0) return;
      close(fd);
      fd_ = -1;
      kind_ = Kind::kNone;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      throw FileError("create", path, errno);
    }
  }
#else
  (void)how;
#endif
  for (;;) {
    std::string hidden = HiddenName(dir, name);
    const int fd = open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = hidden;
      kind_ = Kind::kHiddenName;
      seekable_ = true;
      return;
    }
    if (errno != EEXIST) throw FileError("create", path, errno);
  }
}

void OutputFile::OpenStream(int fd) {
  fd_ = fd;
  kind_ = Kind::kStream;
  struct stat st;
  fstat(fd, &st);
  waits_ = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode);
  // A stream sent to a file (standard output to one, not appending) can
  // seek, from where it stood when it was handed over.
  const off_t at = lseek(fd, 0, SEEK_CUR);
  seekable_ =
      (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) && at >= 0 && !(fcntl(fd, F_GETFL) & O_APPEND);
  base_ = at >= 0 ? at : 0;
}

std::string OutputFile::ReadableName() const {
  switch (kind_) {
    case Kind::kUnnamed:
      return "/proc/self/fd/" + std::to_string(fd_);
    case Kind::kHiddenName:
      return temp_;
    default:
      return "";
  }
}

void OutputFile::WriteOut(const uint8_t* data, size_t size) {
  while (size > 0) {
    size_t chunk = size;
    if (waits_) {
      // Wait for room, looking for a stop signal now and then.
      pollfd p{fd_, POLLOUT, 0};
      const int ready = poll(&p, 1, int(kStopPoll.count()));
      ThrowIfStopSignal();
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
      chunk = std::min(size, kStreamChunk);
    }
    const ssize_t n = write(fd_, data, chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        ThrowIfStopSignal();
        continue;
      }
      throw FileError("write", path_, errno);
    }
    data += n;
    size -= size_t(n);
  }
}

void OutputFile::Write(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (buffer_.size() + size > kBufferBytes) {
    Flush();
    if (size >= kBufferBytes) {
      WriteOut(p, size);
      position_ += size;
      return;
    }
  }
  buffer_.insert(buffer_.end(), p, p + size);
  position_ += size;
}

void OutputFile::Flush() {
  if (buffer_.empty()) return;
  // Taken first: a failed write is not tried again on the way out.
  std::vector<uint8_t> pending;
  pending.swap(buffer_);
  buffer_.reserve(kBufferBytes);
  WriteOut(pending.data(), pending.size());
}

void OutputFile::Seek(uint64_t offset) {
  Flush();
  end_ = size();
  if (!seekable_ || lseek(fd_, base_ + off_t(offset), SEEK_SET) < 0)
    throw FileError("write", path_, seekable_ ? errno : ESPIPE);
  position_ = offset;
}

void OutputFile::Close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && close(fd) != 0 && errno != EINTR) throw FileError("write", path_, errno);
}

void OutputFile::Link() {
  const std::string proc = ReadableName();
  if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
  if (errno != EEXIST) throw FileError("create", path_, errno);
  // A file is there: the new one takes a hidden name and is renamed over it.
  std::string dir, name;
  SplitPath(target_, dir, name);
  for (;;) {
    const std::string hidden = HiddenName(dir, name);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      throw FileError("create", path_, errno);
    }
    if (std::rename(hidden.c_str(), target_.c_str()) != 0) {
      const int e = errno;
      unlink(hidden.c_str());
      throw FileError("create", path_, e);
    }
    return;
  }
}

void OutputFile::Commit() {
  Flush();
  switch (kind_) {
    case Kind::kUnnamed:
      Link();
      Close();
      break;
    case Kind::kHiddenName:
      Close();
      if (std::rename(temp_.c_str(), target_.c_str()) != 0) throw FileError("create", path_, errno);
      break;
    case Kind::kStream:
      Close();
      break;
    case Kind::kNone:
      break;
  }
  kind_ = Kind::kNone;
  temp_.clear();
}

void OutputFile::Abort() {
  buffer_.clear();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (kind_ == Kind::kHiddenName) unlink(temp_.c_str());
  kind_ = Kind::kNone;
  temp_.clear();
}

void WriteWholeFile(const std::string& path, const void* data, size_t size) {
  OutputFile file;
  file.Open(path);
  file.Write(data, size);
  file.Commit();
}

namespace {

// mkdir -p, noting each folder made; 0 or the errno of the step that failed.
int MakeFoldersAt(std::string dir, std::vector<std::string>& made) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return 0;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0)
    if (int e = MakeFoldersAt(dir.substr(0, slash), made)) return e;
  if (mkdir(dir.c_str(), 0777) == 0)
    made.push_back(dir);
  else if (errno != EEXIST)
    return errno;
  return 0;
}

}  // namespace

std::vector<std::string> MakeFolders(const std::string& path) {
  std::vector<std::string> made;
  if (int e = MakeFoldersAt(path, made)) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
    throw FileError("create the folder", path, e);
  }
  return made;
}

std::string MakeHiddenFolder(const std::string& parent, const std::string& name,
                             const std::string& for_path) {
  RemoveStaleTemporaries(parent);
  for (;;) {
    std::string hidden = HiddenName(parent, name);
    if (mkdir(hidden.c_str(), 0777) == 0) return hidden;
    if (errno != EEXIST) throw FileError("create the folder", for_path, errno);
  }
}

}  // namespace host
