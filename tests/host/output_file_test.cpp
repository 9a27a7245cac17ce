// The output library's files: no name until complete, what is there left
// alone on failure, the temporaries of killed runs removed by later ones,
// and streams written in place (the WAV's sizes patched only where the
// stream can seek).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "output/file.h"
#include "output/wav_file.h"
#include "program.h"

namespace {

using hosttest::Le32;
using hosttest::Slurp;
using hosttest::TempDir;

bool IsHiddenTemporary(const std::string& name, const std::string& of) {
  return name.rfind("." + of + ".hazeloop-" + std::to_string(getpid()) + "-", 0) == 0;
}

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

// A killed process's hidden file and hidden folder go at the next open in
// their folder; what a running process owns, or what has another shape,
// stays.
TEST(OutputFile, RemovesTheTemporariesOfKilledRuns) {
  TempDir tmp;
  const pid_t child = fork();
  if (child == 0) {
    host::OutputFile file;
    file.Open(tmp / "a.wav", host::Creation::kHiddenName);
    file.Write("x", 1);
    file.Flush();
    const std::string folder = host::MakeHiddenFolder(tmp.path().string(), "frames", "frames");
    std::ofstream(folder + "/frame-000000.png") << "x";
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string gone = std::to_string(child);
  const std::vector<std::string> kept = {
      ".b.hazeloop-1-abcdef",             // pid 1 runs
      ".c.hazeloop-" + gone + "-abc",     // not the pattern
      "d.hazeloop-" + gone + "-abcdef",   // not hidden
      ".e.hazeloop-" + gone + "-folder",  // holds a folder
  };
  for (const std::string& n : kept) {
    if (n[1] == 'e')
      std::filesystem::create_directories(tmp.path() / n / "sub");
    else
      std::ofstream(tmp / n) << "x";
  }
  const std::vector<std::string> left = tmp.Names();
  ASSERT_EQ(left.size(), kept.size() + 2);
  EXPECT_EQ(std::count_if(left.begin(), left.end(),
                          [&](const std::string& n) {
                            return n.rfind(".a.wav.hazeloop-" + gone + "-", 0) == 0 ||
                                   n.rfind(".frames.hazeloop-" + gone + "-", 0) == 0;
                          }),
            2);

  host::WriteWholeFile(tmp / "next", "y", 1);
  std::vector<std::string> expected = kept;
  expected.push_back("next");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tmp.Names(), expected);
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
