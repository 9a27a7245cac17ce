// Output files that never destroy what is at their path and never show a
// half-written file under any name:
// - a regular file, or a path where nothing is yet, is written unnamed and
//   given its name only when complete: on Linux an O_TMPFILE file in the
//   target's folder, linked in with linkat; elsewhere, or where the file
//   system refuses O_TMPFILE, a hidden ".NAME.hazeloop-TOKEN" beside it,
//   locked while it is written and renamed at the end. A killed run leaves
//   no unnamed file behind; its hidden temporaries are removed by a later
//   run that writes in the same folder, once no process holds their lock.
// - a file that is replaced gives the new one its mode and owner (where
//   the process may set them); a symbolic link is written through, to where
//   it points.
// - a FIFO, a device, a socket, or standard output ("-", /dev/stdout,
//   /dev/fd/N) is written in place, as a stream, and never renamed over;
//   only one that can seek (standard output sent to a file) takes Seek. A
//   stream that cannot take more, or a FIFO with no reader yet, is waited
//   for, and a stop signal (stop_signals.h) ends the wait.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// How a regular file is made: unnamed where the system can, or under a
// hidden temporary name (the way of systems without O_TMPFILE, kept for
// them and for the tests).
enum class Creation { kUnnamedWherePossible, kHiddenName };

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an uncommitted file is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `path` for writing as above (throws HostError, or HostStop when a
  // stop signal ends the wait for a FIFO's reader).
  void Open(const std::string& path, Creation how = Creation::kUnnamedWherePossible);
  // Writes all of `data` (buffered), or throws HostError naming the file.
  void Write(const void* data, size_t size);
  // Hands what is buffered to the system.
  void Flush();
  // Moves to `offset` from the start of this file's bytes (seekable only).
  void Seek(uint64_t offset);
  // Completes the file: its name appears (a stream is closed).
  void Commit();
  // Removes what was written, where it can be removed (not a stream's).
  void Abort();

  const std::string& path() const { return path_; }
  bool is_open() const { return fd_ >= 0; }
  // Written in place: a FIFO, a device, a socket or standard output.
  bool streaming() const { return kind_ == Kind::kStream; }
  // Seek works: a file of our own, or a stream that is a regular file.
  bool seekable() const { return seekable_; }
  uint64_t position() const { return position_; }
  uint64_t size() const { return end_ > position_ ? end_ : position_; }
  // A path that opens the file being written, for a library that reads it
  // back while writing (empty for a stream).
  std::string ReadableName() const;

 private:
  enum class Kind { kNone, kUnnamed, kHiddenName, kStream };
  void OpenStream(int fd);
  void WriteOut(const uint8_t* data, size_t size);
  void Link();
  void TakeOverModeAndOwner();
  void Close();

  std::string path_;
  std::string target_;  // the name it takes when complete (a file of our own)
  std::string temp_;    // kHiddenName: the name it grows under
  int fd_ = -1;
  Kind kind_ = Kind::kNone;
  bool seekable_ = false;
  bool waits_ = false;  // a pipe, FIFO, socket or character device: writes wait for room
  off_t base_ = 0;      // where the file's bytes start in fd_ (a stream sent to a file)
  uint64_t position_ = 0, end_ = 0;
  std::vector<uint8_t> buffer_;
};

// Writes `size` bytes as the whole file `path`, as OutputFile does (throws
// HostError).
void WriteWholeFile(const std::string& path, const void* data, size_t size);

// Creates the folder `dir` and its parents where missing (throws HostError)
// and returns the folders it made, the outermost first.
std::vector<std::string> MakeFolders(const std::string& dir);

// Where `path` leads through symbolic links on its last part, whether or
// not anything is there yet (a link to nothing gives where it points).
std::string FollowLinks(const std::string& path);

// A hidden folder of this process's own, ".NAME.hazeloop-TOKEN" in a
// parent, held locked while the object lives; what is left of it when the
// process is killed, a later run removes as a stale temporary.
class HiddenFolder {
 public:
  HiddenFolder() = default;
  ~HiddenFolder();  // gives up the lock (the folder itself stays)
  HiddenFolder(const HiddenFolder&) = delete;
  HiddenFolder& operator=(const HiddenFolder&) = delete;
  // Makes it in `parent`, or throws HostError naming `for_path`.
  void Make(const std::string& parent, const std::string& name, const std::string& for_path);
  void Release();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int lock_ = -1;
};

// Removes the temporaries in `dir` that an earlier run of any of the
// programs left when it was killed: hidden names of this program's own
// pattern (a token that checks against the name), owned by this user,
// whose lock no running process holds, whatever PID namespace or host it
// runs in (a folder of them only if it holds nothing but files). Nothing is
// reached through a symbolic link. Once per folder per process; failures
// are ignored.
void RemoveStaleTemporaries(const std::string& dir);

// Whether `path` as an output names this process's standard output.
bool WritesToStandardOutput(const std::string& path);

// Whether `path` as an output is written in place as a stream (see above).
bool IsStreamPath(const std::string& path);

}  // namespace host
