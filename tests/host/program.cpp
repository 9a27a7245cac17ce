// Child processes and temporary folders for the host's tests.
#include "program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace hosttest {

// Opening in binary and copying the whole buffer keeps every byte, NULs and line ends included, so
// recordings can be compared exactly.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Needs at + 4 <= s.size(). Each char goes through uint8_t first, since a negative char would
// otherwise sign-extend over the higher bytes. Bytes 30 00 00 00 (hex) give 48.
uint32_t Le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
         uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

namespace {

// A mkstemp/mkdtemp pattern in the folder for temporary files (TMPDIR, or
// /tmp where it is not set, as GoogleTest finds it).
std::string TempPattern(const char* name) {
  // mkstemp and mkdtemp need the six X's at the very end and overwrite them in place, so callers
  // pass a mutable string.
  return testing::TempDir() + name + "-XXXXXX";
}

}  // namespace

std::vector<std::string> ProgramResult::ErrLines() const {
  std::vector<std::string> lines;
  std::stringstream ss(err);
  for (std::string line; std::getline(ss, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Output goes to two files rather than pipes, so a child that writes a lot never blocks on an
// unread pipe, and the parent can read what is there while it runs.
Child::Child(const Launch& launch) {
  std::string pattern = TempPattern("hazeloop-child");
  int fd = mkstemp(pattern.data());
  close(fd);
  out_ = pattern;
  err_ = out_.string() + ".err";
  pid_ = fork();
  if (pid_ == 0) {
    int o = open(out_.c_str(), O_WRONLY | O_TRUNC);
    int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    // Unset comes before set, so a name in both lists ends up set. putenv keeps the pointer it is
    // given, hence the strdup.
    for (const std::string& n : launch.unset) unsetenv(n.c_str());
    for (const std::string& kv : launch.set) putenv(strdup(kv.c_str()));
    if (launch.file_size_limit >= 0) {
      // Set after the fork, so it binds the child and not the test process; it survives execv.
      rlimit r{rlim_t(launch.file_size_limit), rlim_t(launch.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &r);
    }
    if (!launch.dir.empty() && chdir(launch.dir.c_str()) != 0) _exit(127);
    // A fresh process group, so that a signal to the child reaches it alone.
    setpgid(0, 0);
    std::vector<char*> argv;
    for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
}

// A child not yet waited for is killed and reaped, so a test that returns early leaves no process
// behind. The error_code overloads keep the removals from throwing here.
Child::~Child() {
  if (!done_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  std::error_code ec;
  std::filesystem::remove(out_, ec);
  std::filesystem::remove(err_, ec);
}

void Child::Signal(int sig) {
  // Once the child is reaped its pid may belong to another process, so nothing is sent after that.
  if (!done_) kill(pid_, sig);
}

bool Child::Running() {
  if (done_) return false;
  // WNOHANG returns 0 while the child lives and its pid once, when it is reaped; status_ then
  // holds the result for Wait, and done_ prevents a second waitpid.
  if (waitpid(pid_, &status_, WNOHANG) == pid_) done_ = true;
  return !done_;
}

namespace {

// Polls `ready` every few milliseconds while the child runs.
template <typename Ready>
bool WaitFor(Child& child, double timeout_s, Ready ready) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (child.Running() && std::chrono::steady_clock::now() < until) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

bool Child::WaitUntilCatching(int sig, double timeout_s) {
  const std::string status = "/proc/" + std::to_string(pid_) + "/status";
  return WaitFor(*this, timeout_s, [&] {
    std::ifstream in(status);
    // SigCgt is a hexadecimal mask with signal n at bit n - 1. For SIGTERM (15), 4002 shifted
    // right by 14 gives 1: caught.
    for (std::string line; std::getline(in, line);)
      if (line.rfind("SigCgt:", 0) == 0)
        return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1) != 0;
    return false;
  });
}

bool Child::WaitForOpenFile(const std::string& prefix, double timeout_s) {
  const std::filesystem::path fds = "/proc/" + std::to_string(pid_) + "/fd";
  return WaitFor(*this, timeout_s, [&] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
      // A descriptor may close between the listing and this call; the error then just skips it.
      const auto target = std::filesystem::read_symlink(e.path(), ec);
      if (!ec && target.string().rfind(prefix, 0) == 0) return true;
    }
    return false;
  });
}

ProgramResult Child::Wait(double timeout_s) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (Running()) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      done_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The child has ended by here, so both files are complete. A timeout shows as signal SIGKILL
  // with exit_code -1.
  ProgramResult r;
  r.exit_code = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  r.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
  r.out = Slurp(out_);
  r.err = Slurp(err_);
  return r;
}

std::string Child::OutSoFar() const {
  return Slurp(out_);
}

std::string Child::ErrSoFar() const {
  return Slurp(err_);
}

ProgramResult Run(const Launch& launch, double timeout_s) {
  Child c(launch);
  return c.Wait(timeout_s);
}

std::string FixtureShow() {
  return HAZELOOP_FIXTURE_SHOW;
}

Launch Fixture(std::vector<std::string> args) {
  Launch l;
  l.args = std::move(args);
  l.args.insert(l.args.begin(), FixtureShow());
  return l;
}

#ifdef HAZELOOP_PROGRAM
Launch Hazeloop(std::vector<std::string> args) {
  Launch l;
  l.args = std::move(args);
  l.args.insert(l.args.begin(), HAZELOOP_PROGRAM);
  return l;
}
#endif

TempDir::TempDir() {
  std::string pattern = TempPattern("hazeloop-test");
  path_ = mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_))
    names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare whole lists. Hidden names are
  // included, and their dot sorts them before letters.
  std::sort(names.begin(), names.end());
  return names;
}

std::string NoGlLeakCheck() {
  const char* given = std::getenv("ASAN_OPTIONS");
  std::string options = given && *given ? std::string(given) + ":" : std::string();
  // The last setting of an option wins, so ours goes after any given ones: "a=1" becomes
  // "ASAN_OPTIONS=a=1:detect_leaks=0", ready for Launch::set.
  return "ASAN_OPTIONS=" + options + "detect_leaks=0";
}

bool HaveTool(const std::string& name) {
  std::string cmd = "command -v " + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace hosttest
