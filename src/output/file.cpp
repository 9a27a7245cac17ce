// Output files made unnamed and linked in when complete (or under a hidden
// name, renamed), streams written in place, the removal of what killed runs
// left, and the classification of file errors into the host's exit codes.
#include "output/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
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

// A temporary's name is ".NAME.hazeloop-" and a token: ten random letters
// or digits, then six that are a check of NAME and those ten. A name a user
// gave a file does not pass the check by accident, so a later run takes only
// this program's temporaries for its own. The temporary is locked (flock)
// by the process that makes it for as long as it writes it: the kernel
// drops the lock when the process dies, in whatever PID namespace or (over
// NFS, through its lock manager) on whatever host it ran, so a leftover is
// told from live work by whether its lock can be taken.
constexpr size_t kRandomChars = 10, kCheckChars = 6;
constexpr char kTokenLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string TokenCheck(const std::string& name, const std::string& random) {
  uint32_t h = 2166136261u;  // FNV-1a over NAME, a separator and the random part
  for (const char c : name + '/' + random) h = (h ^ uint8_t(c)) * 16777619u;
  std::string check;
  for (size_t i = 0; i < kCheckChars; ++i, h /= 36) check += kTokenLetters[h % 36];
  return check;
}

// From the system's random source on each call, so that processes forked
// from one another never share a sequence.
std::string RandomChars() {
  uint8_t bytes[kRandomChars];
  if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
    std::random_device device;
    for (uint8_t& b : bytes) b = uint8_t(device());
  }
  std::string s;
  for (const uint8_t b : bytes) s += kTokenLetters[b % 36];
  return s;
}

// The hidden name for NAME in `dir`, and the name it is first made under
// (which no clean-up takes), so that it carries its lock before it has a
// name that a clean-up would look at.
struct HiddenNames {
  std::string made, final;
};
HiddenNames HiddenName(const std::string& dir, const std::string& name) {
  const std::string random = RandomChars();
  const std::string stem = dir + "/." + name + kTempTag;
  return {stem + "new-" + random, stem + random + TokenCheck(name, random)};
}

// Whether `entry` (a name in a folder) is a temporary of this program.
bool IsTemporaryName(const std::string& entry) {
  const size_t token = kRandomChars + kCheckChars;
  const size_t tag = sizeof kTempTag - 1;
  if (entry.size() < 2 + tag + token || entry[0] != '.') return false;
  const size_t at = entry.size() - token - tag;
  if (entry.compare(at, tag, kTempTag) != 0) return false;
  const std::string name = entry.substr(1, at - 1);
  const std::string random = entry.substr(at + tag, kRandomChars);
  if (name.empty() || name == "." || name == "..") return false;
  return entry.compare(entry.size() - kCheckChars, kCheckChars, TokenCheck(name, random)) == 0;
}

// Takes the lock that marks a temporary as this process's (where the file
// system keeps locks; where it does not, no clean-up can take it either).
void LockAsOurs(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
  }
}

// Opens `entry` of the folder `dirfd` without following a symbolic link,
// if it is still the file `st` describes and its lock can be taken: the
// locked descriptor, or -1.
int LockLeftover(int dirfd, const std::string& entry, const struct stat& st) {
  const int flags = S_ISDIR(st.st_mode) ? O_RDONLY | O_DIRECTORY : O_RDWR | O_NONBLOCK | O_NOCTTY;
  const int fd = openat(dirfd, entry.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat now;
  if (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino ||
      flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether `entry` of `dirfd` is still the file open as `fd`.
bool StillNames(int dirfd, const std::string& entry, int fd) {
  struct stat a, b;
  return fstatat(dirfd, entry.c_str(), &a, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A locked leftover folder of files only: its files, then the folder, all
// by descriptor.
void RemoveFolderOfFiles(int dirfd, const std::string& entry, int fd) {
  const int list = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  DIR* d = list >= 0 ? fdopendir(list) : nullptr;
  if (!d) {
    if (list >= 0) close(list);
    return;
  }
  std::vector<std::string> files;
  bool only_files = true;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st;
    if (fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      only_files = false;
    files.push_back(n);
  }
  closedir(d);
  if (!only_files || !StillNames(dirfd, entry, fd)) return;
  for (const std::string& n : files) unlinkat(fd, n.c_str(), 0);
  unlinkat(dirfd, entry.c_str(), AT_REMOVEDIR);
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
  const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return;
  std::vector<std::string> candidates;
  const int list = fcntl(dirfd, F_DUPFD_CLOEXEC, 3);
  if (DIR* d = list >= 0 ? fdopendir(list) : nullptr) {
    while (dirent* e = readdir(d))
      if (IsTemporaryName(e->d_name)) candidates.push_back(e->d_name);
    closedir(d);
  } else if (list >= 0) {
    close(list);
  }
  for (const std::string& n : candidates) {
    struct stat st;
    if (fstatat(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid() ||
        !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
      continue;
    const int fd = LockLeftover(dirfd, n, st);
    if (fd < 0) continue;
    if (S_ISDIR(st.st_mode))
      RemoveFolderOfFiles(dirfd, n, fd);
    else if (StillNames(dirfd, n, fd))
      unlinkat(dirfd, n.c_str(), 0);
    close(fd);
  }
  close(dirfd);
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

  // A file of our own: where it goes (through symbolic links to where they
  // point, made there where nothing is yet), which must not be a folder.
  if (path.empty()) throw HostError(kExitUsage, "no file name given for an output");
  const std::string target = FollowLinks(path);
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw FileError("create", path, EISDIR);
  std::string dir, name;
  SplitPath(target, dir, name);
  if (name.empty() || name == "." || name == "..")
    throw HostError(kExitUsage, "cannot create " + path + ": it names a folder, not a file");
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
    const HiddenNames hidden = HiddenName(dir, name);
    const int fd = open(hidden.made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw FileError("create", path, errno);
    }
    LockAsOurs(fd);
    if (std::rename(hidden.made.c_str(), hidden.final.c_str()) != 0) {
      const int e = errno;
      unlink(hidden.made.c_str());
      close(fd);
      throw FileError("create", path, e);
    }
    fd_ = fd;
    temp_ = hidden.final;
    kind_ = Kind::kHiddenName;
    seekable_ = true;
    return;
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

void OutputFile::TakeOverModeAndOwner() {
  // What the file replaces gives it its mode and owner, where this process
  // may set them (as editors do); a new file keeps what the umask gave it.
  struct stat old;
  if (stat(target_.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  struct stat now;
  if (fstat(fd_, &now) != 0) return;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    if (fchown(fd_, old.st_uid, old.st_gid) != 0) {
      [[maybe_unused]] const int ignored = fchown(fd_, uid_t(-1), old.st_gid);
    }
  }
  fchmod(fd_, old.st_mode & 07777);
}

void OutputFile::Link() {
  const std::string proc = ReadableName();
  if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
  if (errno != EEXIST) throw FileError("create", path_, errno);
  // A file is there: the new one takes a hidden name, locked as ours, and
  // is renamed over it.
  TakeOverModeAndOwner();
  LockAsOurs(fd_);
  std::string dir, name;
  SplitPath(target_, dir, name);
  for (;;) {
    const std::string hidden = HiddenName(dir, name).final;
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
      // Renamed while it is still open and locked: a clean-up never sees it
      // unlocked under its hidden name.
      TakeOverModeAndOwner();
      if (std::rename(temp_.c_str(), target_.c_str()) != 0) throw FileError("create", path_, errno);
      kind_ = Kind::kNone;
      Close();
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
  if (kind_ == Kind::kHiddenName) unlink(temp_.c_str());
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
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

std::string FollowLinks(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> link(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = readlink(at.c_str(), link.data(), link.size());
    if (n <= 0 || size_t(n) >= link.size()) break;
    const std::string to(link.data(), size_t(n));
    std::string dir, name;
    SplitPath(at, dir, name);
    at = to[0] == '/' ? to : dir + "/" + to;
  }
  return at;
}

HiddenFolder::~HiddenFolder() {
  Release();
}

void HiddenFolder::Make(const std::string& parent, const std::string& name,
                        const std::string& for_path) {
  Release();
  RemoveStaleTemporaries(parent);
  for (;;) {
    const HiddenNames hidden = HiddenName(parent, name);
    if (mkdir(hidden.made.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      throw FileError("create the folder", for_path, errno);
    }
    lock_ = open(hidden.made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock_ >= 0) LockAsOurs(lock_);
    if (lock_ < 0 || std::rename(hidden.made.c_str(), hidden.final.c_str()) != 0) {
      const int e = errno;
      rmdir(hidden.made.c_str());
      Release();
      throw FileError("create the folder", for_path, e);
    }
    path_ = hidden.final;
    return;
  }
}

void HiddenFolder::Release() {
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
  path_.clear();
}

}  // namespace host
