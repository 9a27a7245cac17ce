// The frame recorder over folders of any layout.
#include "recorder_fuzz.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hazeloop/frame_recorder.h"
#include "machine/devices/vga.h"
#include "module_fuzz.h"
#include "output/errors.h"

namespace fuzz {

namespace {

namespace fs = std::filesystem;

// The names an input can put in DIR: the recording's own, near misses, and
// names of a temporary's shape that are not this program's.
const char* const kNames[] = {
    "frames.csv",
    "audio.wav",
    "frame-000000.png",
    "frame-000001.png",
    "frame-000002.png",
    "notes.txt",
    "frame-1.png",
    ".frames.hazeloop-999999-abcdef",
    "sub",
    "FRAMES.CSV",
    ".x.hazeloop-abcdefghij012345",
};
// The order counts: an input's kind byte is taken modulo kKinds, and RecorderSeeds writes these
// values as plain numbers (3 is kLinkToFile).
enum Kind { kFile, kFolder, kFifo, kLinkToFile, kLinkToNothing, kLinkToDevice, kKinds };

// What a folder holds, entry by entry: its kind and what it says.
using Layout = std::map<std::string, std::string>;

// Takes a snapshot that can be compared with ==, nested folders included as text. A folder that
// cannot be opened gives an empty layout, because the error goes to ec instead of being thrown.
Layout Describe(const fs::path& dir) {
  Layout layout;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    // Looks at the entry itself and not at what a link points to; otherwise a link to kept.txt
    // would pass for a regular file.
    const fs::file_status s = e.symlink_status();
    std::string what;
    if (fs::is_symlink(s)) {
      what = "link " + fs::read_symlink(e.path()).string();
    } else if (fs::is_directory(s)) {
      std::ostringstream inside;
      // Layout is sorted by name, so the text does not depend on the order the directory is read
      // in. A folder made by FuzzRecorder's kFolder case reads "folder inside.txt=file inside;".
      for (const auto& [name, kind] : Describe(e.path())) inside << name << "=" << kind << ";";
      what = "folder " + inside.str();
    } else if (fs::is_fifo(s)) {
      // Told by type alone: opening a FIFO to read would wait for a writer.
      what = "fifo";
    } else if (fs::is_regular_file(s)) {
      std::ifstream f(e.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << f.rdbuf();
      what = "file " + bytes.str();
    } else {
      what = "other";
    }
    layout[n] = what;
  }
  return layout;
}

// One digit is appended to five zeros, so this holds for at most ten frames; FuzzRecorder asks for
// three at most. With two frames, frame-000002.png counts as the user's.
bool IsRecorded(const std::string& n, int frames) {
  if (n == "frames.csv" || n == "audio.wav") return true;
  for (int i = 0; i < frames; ++i)
    if (n == "frame-00000" + std::to_string(i) + ".png") return true;
  return false;
}

// A folder of its own for each input, removed at the end.
struct Scratch {
  fs::path root;
  Scratch() {
    std::string pattern =
        (fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string()) +
        "/hazeloop-fuzz-XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    root = pattern;
  }
  ~Scratch() {
    // With ec, a failed removal does not throw out of the destructor. Links are removed as links,
    // so /dev/null is not reached through them.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

struct Pictures {
  uint8_t pixels[64000] = {};
  uint8_t palette[768] = {};
  machine::Frame Graphics(uint64_t index) {
    machine::Frame f;
    f.index = index;
    f.time = machine::VgaRetraceStart(index);
    f.mode = 0x13;
    f.pixels = pixels;
    f.palette = palette;
    return f;
  }
};

}  // namespace

bool FuzzRecorder(const uint8_t* data, size_t size) {
  if (size < 2) return false;
  const int frames = data[0] % 4;
  const uint8_t how = data[1];
  const bool exists = how & 1, through_link = how & 2, appears = how & 4, abandon = how & 8;
  const bool link_to_nothing = through_link && !exists;

  Scratch scratch;
  const fs::path outside = scratch.root / "outside";
  fs::create_directory(outside);
  std::ofstream(outside / "kept.txt") << "outside";
  const fs::path real = scratch.root / "dir";
  if (exists) {
    fs::create_directory(real);
    for (size_t i = 2; i + 1 < size; i += 2) {
      const fs::path p = real / kNames[data[i] % std::size(kNames)];
      // The first pair to take a name keeps it. symlink_status also sees a link to nothing, which
      // plain exists would report as free, and create_symlink would then throw.
      if (fs::exists(fs::symlink_status(p))) continue;
      switch (data[i + 1] % kKinds) {
        case kFile:
          std::ofstream(p) << "user " << i;
          break;
        case kFolder:
          fs::create_directory(p);
          std::ofstream(p / "inside.txt") << "inside";
          break;
        case kFifo:
          Check(mkfifo(p.c_str(), 0600) == 0, "mkfifo");
          break;
        case kLinkToFile:
          fs::create_symlink(outside / "kept.txt", p);
          break;
        case kLinkToNothing:
          // A write that followed this link would create the file in outside, where the comparison
          // with outside_before shows it.
          fs::create_symlink(outside / "nothing", p);
          break;
        case kLinkToDevice:
          fs::create_symlink("/dev/null", p);
          break;
      }
    }
  }
  const fs::path asked = through_link ? scratch.root / "link" : real;
  if (through_link) fs::create_directory_symlink(real, asked);
  const Layout before = exists ? Describe(real) : Layout{};
  const Layout outside_before = Describe(outside);

  bool ok = true;
  bool appeared = false;
  try {
    // rec lives inside the try block, so its destructor has run before the folders are looked at
    // below, however the recording ended.
    host::FrameRecorder rec(asked.string());
    Pictures pictures;
    int16_t sound[64] = {};
    for (int i = 0; i < frames; ++i) {
      pictures.pixels[i] = uint8_t(i + 1);
      rec.Frame(pictures.Graphics(uint64_t(i)), host::SongPosition{});
      rec.Audio(sound, 32);
    }
    // The name must be free and belong to a frame of this recording, hence at least two frames.
    // create_directories also makes DIR when it is missing.
    if (appears && frames >= 2 && !fs::exists(fs::symlink_status(real / "frame-000001.png"))) {
      fs::create_directories(real / "frame-000001.png" / "sub");
      appeared = true;
    }
    if (abandon) {
      rec.Abort();
      ok = false;
    } else {
      rec.Finish(machine::VgaRetraceStart(uint64_t(frames)));
    }
  } catch (const host::HostError& e) {
    Check(std::string(e.what()).find('\n') == std::string::npos, "an error in one line");
    // Two entries of kNames hold this text themselves, so an error may contain it when the input
    // put one of them in DIR.
    Check(std::string(e.what()).find(".hazeloop-") == std::string::npos ||
              before.count(".frames.hazeloop-999999-abcdef") ||
              before.count(".x.hazeloop-abcdefghij012345"),
          "an error that names a hidden folder");
    ok = false;
  }

  Check(Describe(outside) == outside_before, "something outside DIR changed");
  Layout after = fs::exists(real) ? Describe(real) : Layout{};
  // The folder was made by this function and is not in before. With frame-000001.png gone from
  // after, a recording that claimed success here would abort at the check for missing frames.
  if (appeared) after.erase("frame-000001.png");
  if (!ok) {
    Check(after == before, "a recording that failed changed DIR");
  } else {
    for (const auto& [name, what] : before)
      if (!IsRecorded(name, frames))
        Check(after.count(name) && after.at(name) == what,
              "a recording changed what is not its own");
    for (const auto& [name, what] : after) {
      // A link left under a recorded name is described as "link ...", so it fails here even when
      // it points to a regular file.
      if (IsRecorded(name, frames))
        Check(what.rfind("file ", 0) == 0, "a recorded file that is not a file");
      else
        Check(before.count(name) > 0, "a recording left something of its own");
    }
    for (int i = 0; i < frames; ++i)
      Check(after.count("frame-00000" + std::to_string(i) + ".png") > 0, "a frame is missing");
    Check(after.count("frames.csv") && after.count("audio.wav"),
          "the index or the sound is missing");
  }
  if (link_to_nothing || through_link)
    Check(fs::is_symlink(fs::symlink_status(asked)), "the link is gone");
  // Nothing hidden beside DIR either.
  for (const auto& e : fs::directory_iterator(scratch.root)) {
    const std::string n = e.path().filename().string();
    Check(n == "outside" || n == "dir" || n == "link", "something left beside DIR");
  }
  return ok;
}

}  // namespace fuzz
