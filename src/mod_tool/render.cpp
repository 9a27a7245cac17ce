// The module tool's engine: loading, playback through BufferDone, the
// song's end, rendering and tracing.
#include "mod_tool/render.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "machine/machine.h"
#include "machine/memory.h"
#include "output/errors.h"
#include "output/exit_codes.h"
#include "output/stop_signals.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/module_format.h"
#include "player/module_image.h"
#include "player/playback.h"
#include "player/player.h"
#include "protracker/module.h"

namespace modtool {

namespace {

// More than the virtual PC's heap could ever hold.
constexpr size_t kMaxFileBytes = 16u << 20;
// A pipe, FIFO or device must hand over the whole module in this time:
// HAZELOOP_MOD_STREAM_SECONDS (1 to 3600), else 10 s.
std::chrono::seconds StreamTime() {
  const char* v = std::getenv("HAZELOOP_MOD_STREAM_SECONDS");
  char* end = nullptr;
  const long s = v ? std::strtol(v, &end, 10) : 0;
  return std::chrono::seconds(v && *v && *end == '\0' && s >= 1 && s <= 3600 ? s : 10);
}

// The tool's processor: the player's work takes no virtual time, so nothing
// of the machine runs (no device, no clock event) while the tool renders.
constexpr machine::CpuModel kUntimedCpu{"untimed", "the module tool's: work takes no time", 100000,
                                        0, 0};

// The tags at byte 1080 that some tracker writes: those either player
// knows (the ProTracker core knows every tag the show's loader reads, and
// more).
bool KnownTag(const uint8_t* t) {
  return protracker::ReadTag(t).channels >= 0 || !ReadModuleTag(t).old_layout;
}

// Where a module's own bytes end: the header, its patterns and its samples,
// as the ProTracker core counts them (0 for a file that is no module with a
// tag, or whose header the bytes do not hold).
size_t ModuleExtent(const std::vector<uint8_t>& b) {
  if (b.size() < modformat::kHeaderBytes) return 0;
  const protracker::TagInfo tag = protracker::ReadTag(b.data() + modformat::kTagOffset);
  if (tag.channels <= 0) return 0;
  int patterns = 0;
  for (size_t i = 0; i < 128; ++i)
    patterns =
        std::max(patterns, b[modformat::kOrderListOffset + 2 + i] / (tag.split_halves ? 2 : 1) + 1);
  size_t end = modformat::kHeaderBytes + size_t(patterns) * modformat::kPatternRows *
                                             size_t(tag.channels) * modformat::kPackedCellBytes;
  for (uint32_t i = 0; i < 31; ++i)
    end += size_t(modformat::Word(b.data() + modformat::kSampleHeaderOffset +
                                  modformat::kSampleHeaderBytes * i + 22)) *
           2;
  return end;
}

// A tag as text, '?' for what is not printable.
std::string TagText(const uint8_t* t) {
  std::string tag;
  for (int i = 0; i < 4; ++i) tag += (t[i] >= 32 && t[i] < 127) ? char(t[i]) : '?';
  return tag;
}

// Whether `slots` sample headers and the order list after them read as a
// tracker writes them: fine-tunes 0 to 15, volumes 0 to 64, a song of 1 to
// 128 orders naming patterns 0 to 127.
bool PlausibleHeader(const std::vector<uint8_t>& b, int slots) {
  const size_t list = slots == 15 ? 470 : 950;
  if (b.size() < list + 130) return false;
  for (int i = 0; i < slots; ++i) {
    const uint8_t* h = b.data() + 20 + 30 * i;
    if (h[24] > 15 || h[25] > 64) return false;
  }
  if (b[list] < 1 || b[list] > 128) return false;
  for (size_t i = 0; i < 128; ++i)
    if (b[list + 2 + i] > 127) return false;
  return true;
}

// The other trackers' formats, by the signature they start with (or carry
// at an offset), which people meet named .mod too.
struct OtherFormat {
  size_t offset;
  const char* signature;
  const char* name;
};
constexpr OtherFormat kOtherFormats[] = {
    {0, "Extended Module:", "an XM module (FastTracker 2's format)"},
    {44, "SCRM", "an S3M module (Scream Tracker 3's format)"},
    {0, "IMPM", "an IT module (Impulse Tracker's format)"},
    {0, "MTM", "an MTM module (MultiTracker's format)"},
    {0, "MMD", "a MED module (OctaMED's format)"},
    {0, "OKTASONG", "an Oktalyzer module"},
    {0, "AMShdr", "an AMS module"},
    {0, "DBM0", "a DigiBooster Pro module"},
};

// A file in which nothing looks like a MOD (a text, a program, a picture,
// another tracker's module) is named so, rather than by the stage where a
// loader gave up.
void CheckLooksLikeModule(const ModuleSource& source) {
  const std::vector<uint8_t>& b = source.bytes;
  auto refuse = [&](const std::string& why) {
    return host::HostError(host::kExitLoadError, source.name + ": not a module: " + why);
  };
  if (b.empty()) throw refuse("the file is empty");
  if (b.size() >= 1084 && KnownTag(b.data() + 1080)) return;
  for (const OtherFormat& f : kOtherFormats) {
    const size_t n = std::strlen(f.signature);
    if (b.size() >= f.offset + n && std::memcmp(b.data() + f.offset, f.signature, n) == 0)
      throw host::HostError(host::kExitLoadError,
                            source.name + ": not a MOD: " + f.name +
                                ", which neither player reads (they read MOD files)");
  }
  if (PlausibleHeader(b, 15)) return;
  if (PlausibleHeader(b, 31)) {
    if (b.size() < modformat::kHeaderBytes)
      throw refuse("the file ends at byte " + std::to_string(b.size()) +
                   ", inside the tag at byte 1080");
    throw refuse("the tag \"" + TagText(b.data() + modformat::kTagOffset) +
                 "\" at byte 1080 is no tracker's that this tool knows");
  }
  throw refuse(
      "no tracker's tag at byte 1080, and no sample headers or order list where a module without "
      "a tag keeps them");
}

}  // namespace

// A regular file is read to its end; anything else (a pipe, a FIFO, a
// device) is waited for in steps that look for a stop signal, for at most
// StreamTime(). Either way no more than kMaxFileBytes, of which a padded
// module keeps its own part.
ModuleSource ReadModuleSource(const std::string& path) {
  ModuleSource source;
  if (path.empty()) {
    source.name = "the embedded module";
    source.bytes.assign(ModuleImage, ModuleImage + ModuleImageSize);
    return source;
  }
  source.name = path;
  auto fail = [&](int errnum) {
    return host::HostError(host::kExitNoInput,
                           path + ": cannot read the file: " + std::strerror(errnum));
  };
  // Opening a FIFO does not wait for its writer: the reads below do.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw fail(errno);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) throw fail(errno);
  if (S_ISDIR(st.st_mode)) throw fail(EISDIR);
  const bool regular = S_ISREG(st.st_mode);
  const std::chrono::seconds stream_time = StreamTime();
  const auto deadline = std::chrono::steady_clock::now() + stream_time;
  uint8_t buffer[65536];
  for (;;) {
    if (!regular) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero())
        throw host::HostError(host::kExitNoInput,
                              path + ": cannot read the file: not all of it came within " +
                                  std::to_string(stream_time.count()) + " s");
      pollfd p{fd, POLLIN, 0};
      const auto wait = std::min<std::chrono::steady_clock::duration>(left, host::kStopPoll);
      const int ready =
          poll(&p, 1, int(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
      host::ThrowIfStopSignal();
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
      if (ready < 0) throw fail(errno);
    }
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        host::ThrowIfStopSignal();
        continue;
      }
      throw fail(errno);
    }
    if (n == 0) break;
    source.bytes.insert(source.bytes.end(), buffer, buffer + n);
    if (source.bytes.size() > kMaxFileBytes) {
      // No module is this large: a module padded at its end is read up to
      // its last sample, and what follows is left unread.
      if (const size_t end = ModuleExtent(source.bytes); end > 0 && end <= kMaxFileBytes) {
        source.file_bytes = regular ? size_t(st.st_size) : source.bytes.size();
        source.bytes.resize(end);
        break;
      }
      throw host::HostError(host::kExitLoadError,
                            path + ": not a module the player can load: larger than " +
                                std::to_string(kMaxFileBytes >> 20) + " MB");
    }
  }
  CheckLooksLikeModule(source);
  return source;
}

void CheckShowPlayerReadsTag(const ModuleSource& source) {
  const std::vector<uint8_t>& b = source.bytes;
  if (b.size() < modformat::kHeaderBytes) return;
  const uint8_t* tag = b.data() + modformat::kTagOffset;
  // The show's loader reads any tag but its own as the 15-slot layout.
  if (protracker::ReadTag(tag).channels > 0 && ReadModuleTag(tag).old_layout)
    throw host::HostError(host::kExitLoadError,
                          source.name + ": the show's player does not read the tag \"" +
                              TagText(tag) + "\" (it reads every tag but its own as a module " +
                              "of 15 samples without one); --player protracker plays it");
}

void LoadSong(const ModuleSource& source, const Format& format) {
  CheckShowPlayerReadsTag(source);
  machine::MachineConfig config;
  config.cpu = &kUntimedCpu;
  config.sound.name = "speaker";  // the tool plays no device: the fewest devices running
  machine::ProgramLoad(config);
  Device = kDeviceSoundBlaster;
  MixRate = uint16_t(format.rate);
  Stereo = format.mix != Mix::kMono;
  SixteenBit = format.bits == 16;
  CrossFeed = format.mix == Mix::kCross;
  SongReset(Song);
  try {
    LoadModule(Song, source.bytes.data(), uint32_t(source.bytes.size()));
    // The mixer's buffers come from the same heap after the module: a
    // module that leaves them no room does not fit either.
    if (LoadError == 0) const Playback probe;
  } catch (const machine::ProgramExit&) {
    throw LoadFailure(source, true);
  }
  if (LoadError != 0) throw LoadFailure(source, false);
}

host::HostError LoadFailure(const ModuleSource& source, bool out_of_memory) {
  if (out_of_memory)
    return host::HostError(host::kExitLoadError,
                           source.name +
                               ": the module does not fit in the virtual PC's memory (its heap "
                               "holds the module and the mixer's buffers); --player protracker "
                               "plays it from the host's memory");
  // Plain English first; the show's own message after it.
  static const char* const kStage[] = {"the file cannot be read", "the header cannot be read",
                                       "the file ends inside the patterns",
                                       "the file ends inside the sample data"};
  std::string why = std::string(LoadErrorReason);
  if (why.empty()) why = LoadError >= 1 && LoadError <= 4 ? kStage[LoadError - 1] : "load error";
  return host::HostError(host::kExitLoadError, source.name + ": " + why +
                                                   " (the show's player says \"" +
                                                   std::string(LoadErrorText(LoadError)) + "\")");
}

Playback::Playback() {
  SongRewind(Song);
  ChannelsReset();
  TickBusy = 0;
  OutputSetup();
}

Playback::~Playback() {
  OutputRelease();
}

const uint8_t* Playback::Half() {
  const uint8_t* half = machine::MemPtr(OutputHalf);
  BufferDone();
  return half;
}

uint32_t Playback::half_bytes() const {
  return HalfBytes;
}

SongEnd::SongEnd() : played_(128 * 256, false) {}

bool SongEnd::BeforeTick() {
  if (Song.TickCountdown != 1) return false;  // not a row tick
  const size_t at = size_t(SongOrder()) * 256 + SongRow();
  if (played_[at]) return true;
  played_[at] = true;
  return false;
}

void SongEnd::Assign(const std::vector<bool>& played) {
  played_.assign(played_.size(), false);
  for (size_t i = 0; i < played.size(); ++i)
    if (played[i]) played_[i / 64 * 256 + i % 64] = true;
}

RenderStats RenderSong(const Format& format, const RenderStop& stop, PcmSink& sink,
                       const RenderProgress& progress) {
  RenderStats stats;
  const uint64_t target = stop.seconds > 0 ? uint64_t(std::llround(stop.seconds * format.rate))
                                           : std::numeric_limits<uint64_t>::max();
  Playback playback;
  SongEnd end;
  end.BeforeTick();
  playback.Half();  // the silence before tick 1; runs tick 1
  const size_t frame_bytes = size_t(format.frame_bytes());
  while (stats.frames < target) {
    const bool repeats = end.BeforeTick();
    const uint8_t* half = playback.Half();  // the sound of the tick before
    const uint64_t frames = std::min<uint64_t>(FramesPerTick, target - stats.frames);
    sink.Pcm(half, size_t(frames) * frame_bytes);
    stats.frames += frames;
    ++stats.ticks;
    if (repeats && stop.seconds <= 0) {
      stats.song_end = true;
      break;
    }
    if (progress && stats.ticks % 16 == 0) {
      double fraction;
      if (stop.seconds > 0) {
        fraction = double(stats.frames) / double(target);
      } else {
        const int length = Song.SongLength > 0 ? Song.SongLength : 1;
        fraction = (SongOrder() + SongRow() / 64.0) / length;
      }
      progress(stats.frames, std::clamp(fraction, 0.0, 1.0));
    }
  }
  return stats;
}

std::string TrackerEffect(int code, int param) {
  char text[8];
  if (code >= 17)
    std::snprintf(text, sizeof text, "E%X%X", (code - 17) & 0xF, param & 0xF);
  else
    std::snprintf(text, sizeof text, "%X%02X", code == 0 ? 0 : (code - 1) & 0xF, param & 0xFF);
  return text;
}

std::string TraceLine(long long tick, int order, int row, int speed,
                      const std::vector<TraceChannel>& channels, TraceStyle style) {
  std::string line = "{\"tick\": " + std::to_string(tick) +
                     ", \"order\": " + std::to_string(order) + ", \"row\": " + std::to_string(row) +
                     ", \"speed\": " + std::to_string(speed) + ", \"channels\": [";
  for (size_t ch = 0; ch < channels.size(); ++ch) {
    const TraceChannel& c = channels[ch];
    if (ch) line += ", ";
    line += "{\"period\": " + std::to_string(c.period) +
            ", \"volume\": " + std::to_string(c.volume) +
            ", \"sample\": " + std::to_string(c.sample) +
            (style == TraceStyle::kTracker ? ", \"effect\": \"" + TrackerEffect(c.effect, c.param) +
                                                 "\", \"code\": " + std::to_string(c.effect)
                                           : ", \"effect\": " + std::to_string(c.effect)) +
            ", \"param\": " + std::to_string(c.param) +
            ", \"position\": " + std::to_string(c.position) +
            ", \"active\": " + std::to_string(c.active) + "}";
  }
  return line + "]}\n";
}

void TraceSong(long long max_ticks, bool to_end,
               const std::function<void(const std::string& line)>& line, TraceStyle style) {
  Playback playback;
  SongEnd end;
  std::vector<TraceChannel> channels(Song.ChannelCount);
  int order = SongOrder(), row = SongRow();  // the row being played
  for (long long tick = 1; max_ticks < 0 || tick <= max_ticks; ++tick) {
    if (end.BeforeTick() && to_end) break;
    if (Song.TickCountdown == 1) {  // this tick reads a row
      order = SongOrder();
      row = SongRow();
    }
    playback.Half();
    for (int ch = 0; ch < Song.ChannelCount; ++ch) {
      const ChannelState& c = Channels[ch];
      channels[size_t(ch)] =
          TraceChannel{c.period, c.volume, c.sample, c.effect, c.parameter, c.position, c.active};
    }
    if (style == TraceStyle::kTracker)
      line(TraceLine(tick, order, row, Song.Speed, channels, style));
    else
      line(TraceLine(tick, SongOrder(), SongRow(), Song.Speed, channels));
  }
}

}  // namespace modtool
