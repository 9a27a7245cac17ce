// The output library's files: no name until complete, what is there left
// alone on failure, the temporaries of killed runs removed by later ones,
// and streams written in place (the WAV's sizes patched only where the
// stream can seek).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "output/errors.h"
#include "output/exit_codes.h"
#include "output/file.h"
#include "output/wav_file.h"
#include "program.h"

namespace {

using hosttest::Le32;
using hosttest::Slurp;
using hosttest::TempDir;

bool IsHiddenTemporary(const std::string& name, const std::string& of) {
  const std::string stem = "." + of + ".hazeloop-";
  return name.rfind(stem, 0) == 0 && name.size() == stem.size() + 16 &&
         name.find('-', stem.size()) == std::string::npos;
}

// What a process leaves when it holds temporaries: a hidden file being
// written and a hidden folder with a frame in it.
void MakeTemporaries(const TempDir& tmp, host::OutputFile& file, host::HiddenFolder& folder) {
  file.Open(tmp / "a.wav", host::Creation::kHiddenName);
  file.Write("x", 1);
  file.Flush();
  folder.Make(tmp.path().string(), "frames", "frames");
  std::ofstream(folder.path() + "/frame-000000.png") << "x";
}

void Kill(pid_t child) {
  if (child <= 0) return;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

// A child that makes its temporaries, says so on a pipe and waits until it
// is stopped (at the latest when the test ends): its pid and the names it
// holds.
struct Holder {
  pid_t pid = -1;
  std::vector<std::string> held;
  explicit Holder(const TempDir& tmp) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
      host::OutputFile file;
      host::HiddenFolder folder;
      MakeTemporaries(tmp, file, folder);
      if (write(ready[1], "r", 1) != 1) _exit(1);
      for (;;) pause();
    }
    char c;
    close(ready[1]);
    if (read(ready[0], &c, 1) == 1) held = tmp.Names();
    close(ready[0]);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  void Stop() {
    Kill(pid);
    pid = 0;
  }
  ~Holder() { Stop(); }
};

TEST(OutputFile, HasNoNameUntilCompleteAndLeavesWhatWasThereOnFailure) {
  for (host::Creation how : {host::Creation::kUnnamedWherePossible, host::Creation::kHiddenName}) {
    const bool unnamed = how == host::Creation::kUnnamedWherePossible;
    for (bool replaces : {false, true}) {
      TempDir tmp;
      if (replaces) std::ofstream(tmp / "out.bin") << "old";
      const std::vector<std::string> before = tmp.Names();
      for (bool commit : {false, true}) {
        host::OutputFile file;
        file.Open(tmp / "out.bin", how);
        file.Write("new", 3);
        file.Flush();
        const std::vector<std::string> open = tmp.Names();
        if (unnamed) {
          EXPECT_EQ(open, before) << replaces;
        } else {
          ASSERT_EQ(open.size(), before.size() + 1);
          EXPECT_TRUE(IsHiddenTemporary(open[0], "out.bin")) << open[0];
        }
        if (commit) {
          file.Commit();
          EXPECT_EQ(Slurp(tmp / "out.bin"), "new");
          EXPECT_EQ(tmp.Names(), std::vector<std::string>{"out.bin"});
        } else {
          file.Abort();
          EXPECT_EQ(tmp.Names(), before);
          EXPECT_EQ(Slurp(tmp / "out.bin"), replaces ? "old" : "");
        }
      }
    }
  }
}

// A replaced file gives the new one its mode and owner (the owner where
// the process may set it: as root here); a symbolic link is written
// through, to where it points, even where nothing is yet; a name that is
// no file's is a usage error.
TEST(OutputFile, KeepsWhatItReplacesAndFollowsLinks) {
  const bool root = geteuid() == 0;
  for (host::Creation how : {host::Creation::kUnnamedWherePossible, host::Creation::kHiddenName}) {
    TempDir tmp;
    std::ofstream(tmp / "out.bin") << "old";
    ASSERT_EQ(chmod((tmp / "out.bin").c_str(), 0604), 0);
    if (root) {
      ASSERT_EQ(chown((tmp / "out.bin").c_str(), 65534, 65534), 0);
    }
    host::OutputFile file;
    file.Open(tmp / "out.bin", how);
    file.Write("new", 3);
    file.Commit();
    struct stat st;
    ASSERT_EQ(stat((tmp / "out.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    if (root) {
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(st.st_gid, 65534u);
    }

    std::filesystem::create_directory(tmp.path() / "sub");
    std::filesystem::create_symlink("sub/target.bin", tmp / "dangling");
    file.Open(tmp / "dangling", how);
    file.Write("through", 7);
    file.Commit();
    EXPECT_TRUE(std::filesystem::is_symlink(tmp / "dangling"));
    EXPECT_EQ(Slurp(tmp / "sub/target.bin"), "through");
  }
  TempDir tmp;
  for (const std::string& path : {std::string(), tmp / "missing/", tmp / "sub/.."}) {
    try {
      host::WriteWholeFile(path, "x", 1);
      ADD_FAILURE() << path;
    } catch (const host::HostError& e) {
      EXPECT_EQ(e.exit_code, host::kExitUsage) << path << ": " << e.what();
    }
  }
}

// A killed process's hidden file and hidden folder go at the next open in
// their folder; what a running process holds, what only looks like a
// temporary (a user's names, even ones an older program wrote), and what a
// symbolic link leads to, stay.
TEST(OutputFile, RemovesTheTemporariesOfKilledRunsAndNothingElse) {
  TempDir tmp;
  Holder holder(tmp);
  const std::vector<std::string>& held = holder.held;
  ASSERT_EQ(held.size(), 2u);

  std::filesystem::create_directories(tmp.path() / "victim");
  std::ofstream(tmp / "victim/photo.jpg") << "x";
  const pid_t child = fork();
  if (child == 0) {
    host::OutputFile file;
    host::HiddenFolder folder, linked;
    MakeTemporaries(tmp, file, folder);
    // A hidden folder's name that became a symbolic link to a user's folder.
    linked.Make(tmp.path().string(), "link", "link");
    std::filesystem::remove(linked.path());
    std::filesystem::create_directory_symlink(tmp.path() / "victim", linked.path());
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string gone = std::to_string(child);
  const std::vector<std::string> users = {
      ".notes.hazeloop-999999-abcdef",
      ".photos.hazeloop-999999-abcdef",  // a folder of files
      "..hazeloop-999999-abcdef",        ".a.hazeloop-b.hazeloop-999999-abcdef",
      ".c.hazeloop-" + gone + "-abcdef",
      ".d.hazeloop-abcdefghij012345",  // the shape of a token, not its check
  };
  for (const std::string& n : users) {
    if (n[1] == 'p') {
      std::filesystem::create_directories(tmp.path() / n);
      std::ofstream(tmp / (n + "/photo.jpg")) << "x";
    } else {
      std::ofstream(tmp / n) << "x";
    }
  }
  ASSERT_EQ(tmp.Names().size(), held.size() + 1 + 3 + users.size());

  host::WriteWholeFile(tmp / "next", "y", 1);
  std::vector<std::string> expected = users;
  expected.insert(expected.end(), held.begin(), held.end());
  expected.push_back("next");
  expected.push_back("victim");
  for (const std::string& n : tmp.Names())
    if (n.rfind(".link.hazeloop-", 0) == 0) expected.push_back(n);  // the link itself
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tmp.Names(), expected);
  EXPECT_EQ(Slurp(tmp / "victim/photo.jpg"), "x");
  EXPECT_EQ(Slurp(tmp / ".photos.hazeloop-999999-abcdef/photo.jpg"), "x");

  // Once the holder is gone, its temporaries go at the next clean-up (each
  // folder is cleaned once per process: here under another spelling).
  holder.Stop();
  host::WriteWholeFile(tmp / "./next", "z", 1);
  for (const std::string& n : held) EXPECT_FALSE(std::filesystem::exists(tmp / n)) << n;
}

// A process in another PID namespace cannot see the holder's process, and
// still leaves what it holds alone.
TEST(OutputFile, AnotherPidNamespaceLeavesLiveTemporariesAlone) {
  if (std::system("unshare -p -f --mount-proc true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "unshare -p -f --mount-proc is not permitted here (it needs root or a user "
                    "namespace)";
  TempDir tmp;
  Holder holder(tmp);
  const std::vector<std::string>& held = holder.held;
  ASSERT_EQ(held.size(), 2u);
  hosttest::Launch launch;
  launch.args = {"/usr/bin/unshare",
                 "-p",
                 "-f",
                 "--mount-proc",
                 hosttest::FixtureShow(),
                 "--record-frames",
                 tmp / "other",
                 "--max-seconds",
                 "0.1"};
  const hosttest::ProgramResult r = hosttest::Run(launch);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(tmp / "other/frames.csv"));
  for (const std::string& n : held) EXPECT_TRUE(std::filesystem::exists(tmp / n)) << n;
  EXPECT_EQ(Slurp(tmp / (held[1] + "/frame-000000.png")), "x");
  holder.Stop();
}

// A pipe takes the WAV as it comes, with the sizes of a stream; a file
// handed over as an open file is written from where it stood, and patched.
TEST(OutputFile, StreamsAreWrittenInPlace) {
  const int16_t sound[6] = {1, -1, 2, -2, 3, -3};
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::string piped;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) piped.append(buf, size_t(n));
  });
  {
    host::WavFile wav;
    wav.Open("/dev/fd/" + std::to_string(pipe_fds[1]), host::WavFormat{48000, 2, 16});
    close(pipe_fds[1]);  // the file holds its own copy
    EXPECT_TRUE(wav.streaming());
    wav.Write(sound, 3);
    wav.Finish();
  }
  reader.join();
  close(pipe_fds[0]);
  ASSERT_EQ(piped.size(), 44u + sizeof sound);
  EXPECT_EQ(Le32(piped, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(piped, 40), 0xFFFFFFFFu);
  EXPECT_EQ(piped.substr(44), std::string(reinterpret_cast<const char*>(sound), sizeof sound));

  TempDir tmp;
  const int fd = open((tmp / "out.wav").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(write(fd, "head:", 5), 5);
  {
    host::WavFile wav;
    wav.Open("/dev/fd/" + std::to_string(fd), host::WavFormat{48000, 2, 16});
    wav.Write(sound, 3);
    wav.Finish();
  }
  close(fd);
  const std::string file = Slurp(tmp / "out.wav");
  ASSERT_EQ(file.size(), 5 + 44u + sizeof sound);
  EXPECT_EQ(file.substr(0, 9), "head:RIFF");
  EXPECT_EQ(Le32(file, 5 + 4), 36 + sizeof sound);
  EXPECT_EQ(Le32(file, 5 + 40), sizeof sound);
  EXPECT_EQ(tmp.Names(), std::vector<std::string>{"out.wav"});
}

}  // namespace
