// Files that appear under their name only when complete: each is written to
// a temporary name beside its final one and renamed at the end, so that a
// failed or interrupted capture never leaves a half-written file behind.
#pragma once

#include <cstdio>
#include <string>

namespace host {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an uncommitted file is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file beside `path` (throws HostError).
  void Open(const std::string& path);
  // Closes the file (if still open) and renames it to its final name.
  void Commit();
  // Removes the temporary file.
  void Abort();

  FILE* stream() { return file_; }
  const std::string& path() const { return path_; }
  const std::string& temp_path() const { return temp_; }
  bool is_open() const { return !temp_.empty(); }

  // Writes all of `data`, or throws HostError naming the file.
  void Write(const void* data, size_t size);
  // Closes the stream only; the temporary file stays until Commit or Abort
  // (for a library that writes the file by name itself).
  void CloseStream();

 private:
  std::string path_;
  std::string temp_;
  FILE* file_ = nullptr;
};

// Writes `size` bytes as the whole file `path`, under a temporary name
// renamed when complete (throws HostError).
void WriteWholeFile(const std::string& path, const void* data, size_t size);

// Creates a temporary name beside `path` (".NAME.XXXXXX" in the same
// folder) and returns it; the file exists, empty. Throws HostError.
std::string CreateTempBeside(const std::string& path);

// Creates the folder `dir` and its parents where missing (throws HostError).
void MakeFolders(const std::string& dir);

}  // namespace host
