// The module tool's engine: loading, playback through BufferDone, the
// song's end, rendering and the WAV file.
#include "host/mod_render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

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

void PutLe(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

ToolError FileError(const std::string& doing, const std::string& path, int errnum) {
  const bool write = errnum == ENOSPC || errnum == EFBIG || errnum == EIO || errnum == EDQUOT;
  return ToolError{write ? kExitWriteFailed : kExitCannotCreate,
                   "cannot " + doing + " " + path + ": " + std::strerror(errnum)};
}

}  // namespace

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temp_.empty()) unlink(temp_.c_str());
}

void OutputFile::Open(const std::string& path) {
  path_ = path;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) throw ToolError{kExitCannotCreate, "cannot create " + path + ": no file name"};
  std::string pattern = dir + "." + name + ".XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw FileError("create", path, errno);
  temp_ = pattern;
  const mode_t mask = umask(0);  // mkstemp makes the file private: give it the usual mode
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int e = errno;
    close(fd);
    throw FileError("create", path, e);
  }
}

void OutputFile::Write(const void* data, size_t size) {
  if (size != 0 && std::fwrite(data, 1, size, file_) != size)
    throw FileError("write", path_, errno);
}

void OutputFile::Rewind() {
  if (std::fseek(file_, 0, SEEK_SET) != 0) throw FileError("write", path_, errno);
}

void OutputFile::Commit() {
  FILE* f = file_;
  file_ = nullptr;
  if (std::fflush(f) != 0 || std::ferror(f)) {
    const int e = errno;
    std::fclose(f);
    throw FileError("write", path_, e != 0 ? e : EIO);
  }
  if (std::fclose(f) != 0) throw FileError("write", path_, errno);
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) throw FileError("create", path_, errno);
  temp_.clear();
}

ModuleSource ReadModuleSource(const std::string& path) {
  ModuleSource source;
  if (path.empty()) {
    source.name = "the embedded module";
    source.bytes.assign(ModuleImage, ModuleImage + ModuleImageSize);
    return source;
  }
  source.name = path;
  auto fail = [&](int errnum) {
    return ToolError{kExitNoInput, path + ": cannot read the file: " + std::strerror(errnum)};
  };
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw fail(errno);
  uint8_t buffer[65536];
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    source.bytes.insert(source.bytes.end(), buffer, buffer + n);
    if (long(source.bytes.size()) > kMaxFileBytes) {
      std::fclose(f);
      throw ToolError{kExitLoadError, path + ": not a module the player can load: larger than " +
                                          std::to_string(kMaxFileBytes >> 20) + " MB"};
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
    throw ToolError{kExitLoadError, source.name +
                                        ": the module does not fit in the virtual PC's memory "
                                        "(the loader ran out of heap)"};
  }
  if (LoadError != 0) {
    std::string message = source.name + ": " + std::string(LoadErrorText(LoadError));
    if (!LoadErrorReason.empty()) message += " (" + std::string(LoadErrorReason) + ")";
    throw ToolError{kExitLoadError, message};
  }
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

void WavWriter::Open(const std::string& path, const Format& format) {
  format_ = format;
  data_bytes_ = 0;
  file_.Open(path);
  WriteHeader(0);
}

void WavWriter::Pcm(const uint8_t* bytes, size_t count) {
  file_.Write(bytes, count);
  data_bytes_ += count;
}

void WavWriter::WriteHeader(uint32_t data_bytes) {
  uint8_t h[44];
  const uint32_t channels = uint32_t(format_.channels());
  const uint32_t block = uint32_t(format_.frame_bytes());
  std::memcpy(h, "RIFF", 4);
  PutLe(h + 4, 36 + data_bytes + (data_bytes & 1), 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe(h + 16, 16, 4);
  PutLe(h + 20, 1, 2);  // PCM: 8-bit unsigned, 16-bit signed little-endian
  PutLe(h + 22, channels, 2);
  PutLe(h + 24, format_.rate, 4);
  PutLe(h + 28, format_.rate * block, 4);
  PutLe(h + 32, block, 2);
  PutLe(h + 34, uint32_t(format_.bits), 2);
  std::memcpy(h + 36, "data", 4);
  PutLe(h + 40, data_bytes, 4);
  file_.Write(h, sizeof h);
}

void WavWriter::Commit() {
  if (data_bytes_ > 0xFFFFFFFFull - 44) {
    throw ToolError{kExitWriteFailed, file_.path() + ": more sound than a WAV file can hold"};
  }
  const auto data_bytes = uint32_t(data_bytes_);
  if (data_bytes & 1) {
    const uint8_t pad = 0;
    file_.Write(&pad, 1);
  }
  file_.Rewind();
  WriteHeader(data_bytes);
  file_.Commit();
}

}  // namespace modtool
