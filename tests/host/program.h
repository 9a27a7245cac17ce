// Runs a program of the build as a child process for the host's tests: its
// exit code and what it wrote, with the environment, a file size limit or a
// signal that a test asks for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hosttest {

// The whole of a file ("" if it cannot be read).
std::string Slurp(const std::filesystem::path& p);
// The little-endian 32-bit word at `at` in `s`.
uint32_t Le32(const std::string& s, size_t at);

struct ProgramResult {
  int exit_code = -1;  // -1 when a signal ended it
  int signal = 0;      // the signal that ended it
  std::string out;     // standard output
  std::string err;     // standard error
  std::vector<std::string> ErrLines() const;
};

struct Launch {
  std::vector<std::string> args;   // args[0] is the program
  std::vector<std::string> set;    // NAME=VALUE
  std::vector<std::string> unset;  // NAME
  long long file_size_limit = -1;  // bytes (RLIMIT_FSIZE), -1: none
  std::string dir;                 // the working folder, if not this one
};

class Child {
 public:
  explicit Child(const Launch& launch);
  ~Child();
  void Signal(int sig);
  // Waits for the end (killing the child after `timeout_s`).
  ProgramResult Wait(double timeout_s = 120);
  bool Running();
  pid_t pid() const { return pid_; }
  // Waits until the child has a handler for `sig` (so that a signal sent
  // now is the program's to answer), or ends; false if it never had one.
  bool WaitUntilCatching(int sig, double timeout_s = 60);
  // Waits until the child holds a file open whose path starts with
  // `prefix` (an unnamed file shows as "DIR/#INODE (deleted)"), or ends.
  bool WaitForOpenFile(const std::string& prefix, double timeout_s = 60);
  // What the child has written so far.
  std::string OutSoFar() const;
  std::string ErrSoFar() const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path out_, err_;
  int status_ = 0;
  bool done_ = false;
};

ProgramResult Run(const Launch& launch, double timeout_s = 120);

// The fixture show (the host with a small show of its own).
std::string FixtureShow();
// A launch of the fixture show with these arguments.
Launch Fixture(std::vector<std::string> args);
#ifdef HAZELOOP_PROGRAM
// A launch of the program hazeloop, with the show, with these arguments.
Launch Hazeloop(std::vector<std::string> args);
#endif

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // Names of the files in the folder (not recursive), sorted.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path path_;
};

bool HaveTool(const std::string& name);  // on PATH

// ASAN_OPTIONS for a program that draws with OpenGL: Mesa's software driver
// leaves allocations behind when it is unloaded, past what a suppression can
// name, so the sanitizer build checks leaks in the headless runs only.
std::string NoGlLeakCheck();

}  // namespace hosttest
