// The window's screenshots, written under a name nobody else has.
#include "media/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "output/errors.h"
#include "output/png_file.h"

namespace host {

// Scales the screen to RGB in memory, claims a free file name by creating it empty, then has the
// PNG written to that path. Failures to create or write the file come back as text, since the
// window runs this on a thread of its own, where an escaping exception would end the process.
std::string WriteScreenshot(const Screen& s, uint64_t index) {
  std::vector<uint8_t> rgb(size_t(kScreenshotWidth) * kScreenshotHeight * 3);
  SharpScaler().ScaleRgb(s, kScreenshotWidth, kScreenshotHeight, rgb.data());
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::current_path(ec);
  std::string path;
  int fd = -1;
  // For index 42 the names tried are hazeloop-000042.png, then hazeloop-000042-2.png, up to -999.
  for (int n = 1; fd < 0 && n < 1000; ++n) {
    char name[48];
    if (n == 1)
      std::snprintf(name, sizeof name, "hazeloop-%06" PRIu64 ".png", index);
    else
      std::snprintf(name, sizeof name, "hazeloop-%06" PRIu64 "-%d.png", index, n);
    path = (folder / name).string();
    // O_EXCL tests and creates in one step, so two screenshot threads on the same retrace cannot
    // share a name.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    // Kept before fprintf, which may change errno.
    const int e = errno;
    std::fprintf(stderr, "hazeloop: cannot save a screenshot in %s: %s\n", folder.c_str(),
                 std::strerror(e));
    return std::string("no screenshot: ") + std::strerror(e);
  }
  // The name is ours now; the picture replaces the empty file when complete.
  close(fd);
  try {
    WriteRgbPng(path, kScreenshotWidth, kScreenshotHeight, rgb.data());
    std::fprintf(stderr, "hazeloop: screenshot saved to %s\n", path.c_str());
    return "screenshot saved to " + std::filesystem::path(path).filename().string();
  } catch (const HostError& e) {
    // Removes the claimed name, so no empty file stays behind.
    unlink(path.c_str());
    std::fprintf(stderr, "hazeloop: %s\n", e.what());
    return "no screenshot: see the terminal";
  }
}

}  // namespace host
