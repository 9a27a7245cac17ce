// Runs in a fresh copy of the process, through fork and a pipe.
#include "support/fresh_process.h"

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// Forks a child that runs fn on the write end of a pipe, while the parent gathers the bytes and
// afterwards turns the child's wait status into failure.
std::string InFreshProcess(const std::function<void(int fd)>& fn, std::string& failure) {
  failure.clear();
  int fds[2];
  if (pipe(fds) != 0) {
    failure = "pipe() failed";
    return "";
  }
  const pid_t child = fork();
  if (child < 0) {
    failure = "fork() failed";
    return "";
  }
  if (child == 0) {
    close(fds[0]);
    fn(fds[1]);
    _exit(0);
  }
  // While the parent held its own write end open, read would never see end of file.
  close(fds[1]);
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  // Waiting only after the drain keeps a child with more output than the pipe holds from blocking
  // forever.
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status))
    failure = "the run died of signal " + std::to_string(WTERMSIG(status));
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    failure = "the run ended with status " + std::to_string(WEXITSTATUS(status));
  return out;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) _exit(1);
    done += size_t(n);
  }
}

}  // namespace testsupport
