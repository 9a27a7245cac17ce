// Fresh processes and reference files for the reference tests.
#include "references/reference_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace references {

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
  close(fds[1]);
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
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

std::string ReferencePath(const std::string& name) {
  const char* root = std::getenv("HAZELOOP_SOURCE_DIR");
  return std::string(root ? root : ".") + "/tests/references/" + name;
}

namespace {

void KeepLine(const std::string& line, const std::string& prefix, std::vector<std::string>& out) {
  if (line.empty() || line[0] == '#') return;
  if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
}

}  // namespace

std::vector<std::string> ReadLines(const std::string& path, const std::string& prefix,
                                   bool& found) {
  std::ifstream in(path);
  found = bool(in);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) KeepLine(line, prefix, out);
  return out;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) KeepLine(line, prefix, out);
  return out;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    const size_t space = line.find(' ', start);
    words.push_back(line.substr(start, space - start));
    if (space == std::string::npos) return words;
    start = space + 1;
  }
}

}  // namespace references
