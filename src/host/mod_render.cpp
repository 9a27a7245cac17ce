// The module tool's engine: loading, playback through BufferDone, the
// song's end, rendering and tracing.
#include "host/mod_render.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/errors.h"
#include "host/exit_codes.h"
#include "host/stop_signals.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/module_image.h"
#include "player/playback.h"
#include "player/player.h"

namespace modtool {

namespace {

// More than the virtual PC's heap could ever hold.
constexpr size_t kMaxFileBytes = 16u << 20;
// A pipe, FIFO or device must hand over the whole module in this time.
constexpr std::chrono::seconds kStreamTime{10};

}  // namespace

// A regular file is read to its end; anything else (a pipe, a FIFO, a
// device) is waited for in steps that look for a stop signal, for at most
// kStreamTime. Either way no more than kMaxFileBytes.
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
  // Closes the descriptor on every way out from here, the throws included.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) throw fail(errno);
  if (S_ISDIR(st.st_mode)) throw fail(EISDIR);
  const bool regular = S_ISREG(st.st_mode);
  const auto deadline = std::chrono::steady_clock::now() + kStreamTime;
  uint8_t buffer[65536];
  for (;;) {
    if (!regular) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero())
        throw host::HostError(host::kExitNoInput,
                              path + ": cannot read the file: not all of it came within " +
                                  std::to_string(kStreamTime.count()) + " s");
      // Polling before the read matters for a FIFO that no writer has opened yet: a non-blocking
      // read would return 0 there, which the loop takes as the end of the file.
      pollfd p{fd, POLLIN, 0};
      const auto wait = std::min<std::chrono::steady_clock::duration>(left, host::kStopPoll);
      // Rounded up, so that a remainder below 1 ms does not become a timeout of 0 and a busy loop.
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
    // Checked after each piece, so the bytes held pass the limit by at most one buffer. A file of
    // exactly 16 MB is still accepted.
    if (source.bytes.size() > kMaxFileBytes)
      throw host::HostError(host::kExitLoadError,
                            path + ": not a module the player can load: larger than " +
                                std::to_string(kMaxFileBytes >> 20) + " MB");
  }
  return source;
}

// Prepares the globals that Playback, SongEnd and the loops below work on, so it must succeed
// before any of them is used. No detection runs here: the output settings come straight from the
// format. The rate must fit 16 bits, since the cast would turn 70000 into 4464.
void LoadSong(const ModuleSource& source, const Format& format) {
  machine::MachineConfig config;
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
  } catch (const machine::ProgramExit&) {
    throw LoadFailure(source, true);
  }
  if (LoadError != 0) throw LoadFailure(source, false);
}

// Unless out_of_memory is set, the text comes from the LoadError globals, so call this before
// another load can change them.
host::HostError LoadFailure(const ModuleSource& source, bool out_of_memory) {
  if (out_of_memory)
    return host::HostError(host::kExitLoadError,
                           source.name +
                               ": the module does not fit in the virtual PC's memory (the loader "
                               "ran out of heap)");
  std::string message = source.name + ": " + std::string(LoadErrorText(LoadError));
  if (!LoadErrorReason.empty()) message += " (" + std::string(LoadErrorReason) + ")";
  return host::HostError(host::kExitLoadError, message);
}

// Rewinds the loaded song, so playing starts from its beginning each time. The state lives in the
// player's globals: two Playbacks alive at once would disturb each other.
Playback::Playback() {
  SongRewind(Song);
  ChannelsReset();
  TickBusy = 0;
  OutputSetup();
}

Playback::~Playback() {
  OutputRelease();
}

// The half is picked before BufferDone runs the next tick, so the caller gets the sound of the
// tick before. The pointer leads into the virtual PC's memory and is no copy: use the data before
// calling again.
const uint8_t* Playback::Half() {
  const uint8_t* half = machine::MemPtr(OutputHalf);
  BufferDone();
  return half;
}

uint32_t Playback::half_bytes() const {
  return HalfBytes;
}

// One flag for each order and row: order 2, row 5 is entry 2 * 256 + 5 = 517. Orders must stay
// below 128.
SongEnd::SongEnd() : played_(128 * 256, false) {}

// Call it before the tick runs, while a countdown of 1 still tells that the tick starts a row. Any
// return to a played row counts, so a jump back into the middle ends the song as a wrap to its
// start does.
bool SongEnd::BeforeTick() {
  if (Song.TickCountdown != 1) return false;  // not a row tick
  const size_t at = size_t(SongOrder()) * 256 + SongRow();
  if (played_[at]) return true;
  played_[at] = true;
  return false;
}

RenderStats RenderSong(const Format& format, const RenderStop& stop, PcmSink& sink,
                       const RenderProgress& progress) {
  RenderStats stats;
  // 2.5 s at 44100 Hz gives 110250 frames. Without a time the target is out of reach, and the
  // song's end stops the loop.
  const uint64_t target = stop.seconds > 0 ? uint64_t(std::llround(stop.seconds * format.rate))
                                           : std::numeric_limits<uint64_t>::max();
  Playback playback;
  SongEnd end;
  // Marks the opening row, whose tick runs in the Half below; otherwise a return to it would go
  // unnoticed the first time.
  end.BeforeTick();
  playback.Half();  // the silence before tick 1; runs tick 1
  const size_t frame_bytes = size_t(format.frame_bytes());
  while (stats.frames < target) {
    const bool repeats = end.BeforeTick();
    const uint8_t* half = playback.Half();  // the sound of the tick before
    // Cuts the last half to the target: with 1000 frames asked and 882 per tick, the second write
    // is 118 frames.
    const uint64_t frames = std::min<uint64_t>(FramesPerTick, target - stats.frames);
    sink.Pcm(half, size_t(frames) * frame_bytes);
    stats.frames += frames;
    ++stats.ticks;
    // Tested after the write, because this half still belongs to the last tick before the repeat.
    // When a time is given, repeats are ignored and the song plays on.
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
        // Order 3, row 32 of a song of 10 orders gives 0.35.
        fraction = (SongOrder() + SongRow() / 64.0) / length;
      }
      progress(stats.frames, std::clamp(fraction, 0.0, 1.0));
    }
  }
  return stats;
}

std::string TraceLine(long long tick, int order, int row, int speed,
                      const std::vector<TraceChannel>& channels) {
  std::string line = "{\"tick\": " + std::to_string(tick) +
                     ", \"order\": " + std::to_string(order) + ", \"row\": " + std::to_string(row) +
                     ", \"speed\": " + std::to_string(speed) + ", \"channels\": [";
  for (size_t ch = 0; ch < channels.size(); ++ch) {
    const TraceChannel& c = channels[ch];
    if (ch) line += ", ";
    line +=
        "{\"period\": " + std::to_string(c.period) + ", \"volume\": " + std::to_string(c.volume) +
        ", \"sample\": " + std::to_string(c.sample) + ", \"effect\": " + std::to_string(c.effect) +
        ", \"param\": " + std::to_string(c.param) +
        ", \"position\": " + std::to_string(c.position) +
        ", \"active\": " + std::to_string(c.active) + "}";
  }
  return line + "]}\n";
}

// Tick 1 needs no extra Half as in RenderSong, since the state after the tick is traced and not
// its sound. A negative max_ticks sets no limit; with to_end, the tick that would repeat a row is
// neither run nor traced.
void TraceSong(long long max_ticks, bool to_end,
               const std::function<void(const std::string& line)>& line) {
  Playback playback;
  SongEnd end;
  std::vector<TraceChannel> channels(Song.ChannelCount);
  for (long long tick = 1; max_ticks < 0 || tick <= max_ticks; ++tick) {
    if (end.BeforeTick() && to_end) break;
    playback.Half();
    for (int ch = 0; ch < Song.ChannelCount; ++ch) {
      const ChannelState& c = Channels[ch];
      channels[size_t(ch)] =
          TraceChannel{c.period, c.volume, c.sample, c.effect, c.parameter, c.position, c.active};
    }
    line(TraceLine(tick, SongOrder(), SongRow(), Song.Speed, channels));
  }
}

}  // namespace modtool
