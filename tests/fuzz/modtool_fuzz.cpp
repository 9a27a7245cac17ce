// The module tool's reading path over a file of any bytes.
#include "modtool_fuzz.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mod_tool/info.h"
#include "mod_tool/render.h"
#include "mod_tool/song.h"
#include "module_fuzz.h"
#include "output/errors.h"
#include "output/exit_codes.h"
#include "player/module_format.h"
#include "protracker/module.h"
#include "protracker/protracker.h"

namespace fuzz {

namespace {

// One file in memory for every input, named as the tool would be given it.
const std::string& InputPath() {
  static const std::string path = [] {
    const int fd = memfd_create("module", MFD_CLOEXEC);
    Check(fd >= 0, "memfd_create");
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void WriteInput(const uint8_t* data, size_t size) {
  const int fd = std::stoi(InputPath().substr(14));
  Check(ftruncate(fd, 0) == 0, "ftruncate");
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
    Check(n > 0, "pwrite");
    done += size_t(n);
  }
}

// A refusal is one line that names the file, with a code of the tool's.
void CheckRefusal(const host::HostError& e, const std::string& name) {
  const std::string what = e.what();
  Check(e.exit_code == host::kExitLoadError || e.exit_code == host::kExitNoInput,
        "a refusal's exit code");
  Check(what.find('\n') == std::string::npos, "a refusal in one line");
  Check(what.rfind(name + ": ", 0) == 0, "a refusal that names the file");
}

// Standard output to nothing while info prints its report.
class Silenced {
 public:
  Silenced() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, 1);
    close(null);
  }
  ~Silenced() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

}  // namespace

bool FuzzModtool(const uint8_t* data, size_t size) {
  WriteInput(data, size);
  const std::string& path = InputPath();
  modtool::ModuleSource source;
  try {
    source = modtool::ReadModuleSource(path);
  } catch (const host::HostError& e) {
    CheckRefusal(e, path);
    return false;
  }
  Check(source.bytes.size() <= size, "more bytes read than the file holds");
  // One report per input, the player and the form from the file's last
  // byte, so that the corpus covers all four. The report plays the song to
  // its end with both players: only for songs of at most two orders (a
  // hostile song of 128 orders at the slowest speed plays for an hour,
  // through the same code).
  const uint8_t pick = source.bytes.back();
  const std::vector<uint8_t>& b = source.bytes;
  const bool tagged = b.size() >= modformat::kHeaderBytes &&
                      protracker::ReadTag(b.data() + modformat::kTagOffset).channels > 0;
  const size_t list = tagged ? modformat::kOrderListOffset : modformat::kOldOrderListOffset;
  if (b.size() > list && b[list] <= 2) {
    try {
      const Silenced quiet;
      modtool::Info(source, modtool::InfoOptions{(pick & 1) != 0, (pick & 2) != 0});
    } catch (const host::HostError& e) {
      CheckRefusal(e, path);
    }
  }
  size_t traced = 0;
  try {
    modtool::LoadSong(source, modtool::Format{});
    modtool::TraceSong(kTraceTicks, true, [&](const std::string& line) {
      Check(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1,
            "a trace line");
      traced += line.size();
    });
  } catch (const host::HostError& e) {
    CheckRefusal(e, path);
  }
  try {
    protracker::Player player;
    modtool::LoadCore(player, source);
    std::vector<int16_t> sound(player.MaxTickFrames() * 2);
    std::vector<modtool::TraceChannel> channels(size_t(player.channels()));
    for (int tick = 1; tick <= kTraceTicks && player.Step(sound.data()) > 0; ++tick) {
      for (int ch = 0; ch < player.channels(); ++ch) {
        const protracker::ChannelView v = player.Channel(ch);
        channels[size_t(ch)] = modtool::TraceChannel{
            v.period, v.volume, v.sample, v.command, v.param, v.position, v.active ? 1 : 0};
      }
      traced +=
          modtool::TraceLine(tick, player.order(), player.row(), player.speed(), channels).size();
    }
  } catch (const host::HostError& e) {
    CheckRefusal(e, path);
  }
  return true;
}

}  // namespace fuzz
