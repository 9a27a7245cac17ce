// The module tool's engine: loading, playback through BufferDone, the
// song's end, rendering and tracing.
#include "host/mod_render.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/errors.h"
#include "host/exit_codes.h"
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
constexpr long kMaxFileBytes = 16L << 20;

// The tool's processor: the player's work takes no virtual time, so nothing
// of the machine runs (no device, no clock event) while the tool renders.
constexpr machine::CpuModel kUntimedCpu{"untimed", "the module tool's: work takes no time", 100000,
                                        0, 0};

}  // namespace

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
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw fail(errno);
  uint8_t buffer[65536];
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    source.bytes.insert(source.bytes.end(), buffer, buffer + n);
    if (long(source.bytes.size()) > kMaxFileBytes) {
      std::fclose(f);
      throw host::HostError(host::kExitLoadError,
                            path + ": not a module the player can load: larger than " +
                                std::to_string(kMaxFileBytes >> 20) + " MB");
    }
    if (n < sizeof buffer) break;
  }
  if (std::ferror(f)) {
    const int e = errno;
    std::fclose(f);
    throw fail(e);
  }
  std::fclose(f);
  return source;
}

void LoadSong(const ModuleSource& source, const Format& format) {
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
  } catch (const machine::ProgramExit&) {
    throw LoadFailure(source, true);
  }
  if (LoadError != 0) throw LoadFailure(source, false);
}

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
