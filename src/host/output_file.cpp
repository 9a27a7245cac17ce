// Temporary files beside their final names, renamed when complete, and the
// classification of file errors into the host's exit codes.
#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/errors.h"
#include "host/exit_codes.h"

namespace host {

// Data goes to a dot-named temporary in the destination's folder, and rename gives it the final
// name only after the stream has flushed and closed without error. Open, Write and Commit run in
// that order; a non-empty temp_ marks an uncommitted file, which Abort, also run by the
// destructor, deletes. Failures bring an errno to FileError, where full-disk, size-limit, quota
// and I/O errors get the write-failed exit code and others the cannot-create one.
HostError FileError(const std::string& doing, const std::string& path, int errnum) {
  bool write_failure = errnum == ENOSPC || errnum == EFBIG || errnum == EIO || errnum == EDQUOT;
  return HostError(write_failure ? kExitWriteFailed : kExitCannotCreate,
                   "cannot " + doing + " " + path + ": " + std::strerror(errnum));
}

std::string CreateTempBeside(const std::string& path) {
  size_t slash = path.rfind('/');
  // The slash stays in dir, so "out/a.wav" becomes "out/.a.wav.XXXXXX"; a bare name leaves dir
  // empty, meaning the current folder.
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) throw HostError(kExitCannotCreate, "cannot create " + path + ": no file name");
  std::string pattern = dir + "." + name + ".XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = mkstemp(buf.data());
  if (fd < 0) throw FileError("create", path, errno);
  // mkstemp makes the file private; give it the usual permissions.
  mode_t mask = umask(0);
  // The mask can only be read by setting it, so the old one goes straight back; 022 gives mode
  // 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  return std::string(buf.data());
}

namespace {

// mkdir -p; 0 or the errno of the step that failed.
int MakeFoldersAt(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return 0;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  size_t slash = dir.rfind('/');
  // Parents come first: for "a/b", "a" is made before mkdir runs here. A slash at index 0 is the
  // root, which ends the recursion.
  if (slash != std::string::npos && slash > 0)
    if (int e = MakeFoldersAt(dir.substr(0, slash))) return e;
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace

void MakeFolders(const std::string& path) {
  if (int e = MakeFoldersAt(path)) throw FileError("create the folder", path, e);
}

OutputFile::~OutputFile() {
  Abort();
}

void OutputFile::Open(const std::string& path) {
  Abort();
  path_ = path;
  temp_ = CreateTempBeside(path);
  file_ = std::fopen(temp_.c_str(), "wb");
  if (!file_) {
    // Saved first because the calls in Abort can change errno.
    int e = errno;
    Abort();
    throw FileError("create", path, e);
  }
}

void OutputFile::Write(const void* data, size_t size) {
  if (size && std::fwrite(data, 1, size, file_) != size) throw FileError("write", path_, errno);
}

void OutputFile::CloseStream() {
  if (!file_) return;
  FILE* f = file_;
  // Cleared before anything can throw, so a later Abort does not close the stream twice.
  file_ = nullptr;
  // Buffered data reaches the disk here: a full disk shows now at the latest.
  if (std::fflush(f) != 0 || std::ferror(f)) {
    int e = errno;
    std::fclose(f);
    throw FileError("write", path_, e ? e : EIO);
  }
  if (std::fclose(f) != 0) throw FileError("write", path_, errno);
}

void OutputFile::Commit() {
  CloseStream();
  // If this throws, temp_ is still set and Abort removes the file.
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) throw FileError("create", path_, errno);
  temp_.clear();
}

void WriteWholeFile(const std::string& path, const void* data, size_t size) {
  OutputFile file;
  file.Open(path);
  file.Write(data, size);
  file.Commit();
}

void OutputFile::Abort() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace host
