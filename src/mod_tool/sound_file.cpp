// Render's output kinds: WAV and bare PCM here, the encoded kinds through
// the encoder module, loaded with dlopen on first use.
#include "mod_tool/sound_file.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "output/errors.h"
#include "output/exit_codes.h"
#include "output/program_module.h"

namespace modtool {

namespace {

// Chooses an output kind from a file name and passes PCM on to a WAV file, a bare file or an
// encoder. SoundFile::Open() fixes the kind and format, and Write() and Finish() branch on them,
// so Open() must come first. Each block first loses any frames to be skipped, is then scaled, and
// only then reaches the writer. The encoders live in a separate module, which is looked up when an
// encoded kind is first opened and takes 16-bit samples only.
constexpr const char* kModuleName = "hazeloop-mod-encode.so";

using OpenEncoderFn = Encoder* (*)(const EncoderSettings*);
OpenEncoderFn OpenEncoderEntry() {
  // The entry is cached once found; after a failure it is still null, so a later call looks again.
  static OpenEncoderFn open = nullptr;
  if (open) return open;
  void* handle = host::OpenProgramModule(kModuleName, "the encoder module", host::kExitEncoder);
  open = reinterpret_cast<OpenEncoderFn>(dlsym(handle, "HazeloopModOpenEncoder"));
  if (!open)
    throw host::HostError(host::kExitEncoder, "the encoder module lacks HazeloopModOpenEncoder");
  return open;
}

std::string Lower(std::string s) {
  // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The raw flag is tested first, so it wins over any ending and over standard output.
SoundKind SoundKindOf(const std::string& path, bool raw) {
  if (raw) return SoundKind::kRaw;
  if (host::WritesToStandardOutput(path)) return SoundKind::kWav;
  // Only the last path component counts, so the dot in "my.songs/tune" is no ending. A leading dot
  // is none either: ".wav" has no ending, while "Tune.FLAC" gives "flac".
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : Lower(name.substr(dot + 1));
  static const std::pair<const char*, SoundKind> kKinds[] = {
      {"wav", SoundKind::kWav},   {"raw", SoundKind::kRaw},    {"pcm", SoundKind::kRaw},
      {"flac", SoundKind::kFlac}, {"ogg", SoundKind::kVorbis}, {"oga", SoundKind::kVorbis},
      {"opus", SoundKind::kOpus}, {"mp3", SoundKind::kMp3}};
  for (const auto& [e, kind] : kKinds)
    if (ext == e) return kind;
  // Devices and FIFOs have names of their own: they take WAV.
  if (path.rfind("/dev/", 0) == 0) return SoundKind::kWav;
  throw host::HostError(host::kExitUsage,
                        "-o " + path + ": " +
                            (ext.empty() ? std::string("a name without an ending")
                                         : "." + ext + " is no kind render writes") +
                            " (.wav, .flac, .ogg, .opus, .mp3, .raw, or - for standard output)");
}

const char* SoundKindName(SoundKind kind) {
  switch (kind) {
    case SoundKind::kWav:
      return "WAV";
    case SoundKind::kRaw:
      return "raw PCM";
    case SoundKind::kFlac:
      return "FLAC";
    case SoundKind::kVorbis:
      return "Ogg Vorbis";
    case SoundKind::kOpus:
      return "Ogg Opus";
    case SoundKind::kMp3:
      return "MP3";
  }
  return "";
}

SoundFile::SoundFile() = default;
SoundFile::~SoundFile() = default;

void SoundFile::Open(const std::string& path, SoundKind kind, const host::WavFormat& format) {
  kind_ = kind;
  format_ = format;
  if (kind == SoundKind::kWav) return wav_.Open(path, format);
  if (kind == SoundKind::kRaw) return raw_.Open(path);
  EncoderSettings settings;
  settings.path = path;
  settings.kind = kind;
  settings.rate = format.rate;
  settings.channels = format.channels;
  // The settings are a local variable, so the pointer is good only during this call and an encoder
  // must copy what it keeps.
  encoder_.reset(OpenEncoderEntry()(&settings));
}

void SoundFile::Write(const void* pcm, size_t bytes) {
  // The skip may span several blocks. With 1000 bytes to skip and blocks of 600, the first is
  // dropped whole, and the second loses 400 and passes on 200.
  if (skip_bytes_ > 0) {
    const size_t skip = size_t(std::min<uint64_t>(skip_bytes_, bytes));
    skip_bytes_ -= skip;
    pcm = static_cast<const uint8_t*>(pcm) + skip;
    bytes -= skip;
    if (bytes == 0) return;
  }
  // 65536 is a factor of 1.0, for which the samples pass through without a copy.
  if (gain_ != 65536) {
    ScalePcm(pcm, bytes, format_.bits, gain_, scaled_);
    pcm = scaled_.data();
  }
  if (kind_ == SoundKind::kWav) return wav_.Write(pcm, bytes);
  if (kind_ == SoundKind::kRaw) return raw_.Write(pcm, bytes);
  const size_t samples = bytes / size_t(format_.bits / 8);
  if (format_.bits == 16)
    return encoder_->Write(static_cast<const int16_t*>(pcm), samples / size_t(format_.channels));
  std::vector<int16_t> wide(samples);
  const auto* p = static_cast<const uint8_t*>(pcm);
  // Moves the unsigned midpoint to zero and widens: 128 becomes 0, 0 becomes -32768 and 255
  // becomes 32512.
  for (size_t i = 0; i < samples; ++i) wide[i] = int16_t((int(p[i]) - 128) * 256);
  encoder_->Write(wide.data(), samples / size_t(format_.channels));
}

// For a file opened at 16 bits. A pending skip or gain goes through the byte overload, and the
// cast to const void* is what selects it; without it this function would call itself.
void SoundFile::Write(const int16_t* samples, size_t frames) {
  if (skip_bytes_ > 0 || gain_ != 65536)
    return Write(static_cast<const void*>(samples), frames * size_t(format_.frame_bytes()));
  if (kind_ == SoundKind::kWav) return wav_.Write(samples, frames);
  if (kind_ == SoundKind::kRaw)
    return raw_.Write(samples, frames * size_t(format_.channels) * sizeof(int16_t));
  encoder_->Write(samples, frames);
}

// 0 dB gives 65536, and -6 dB gives about 0.5012 x 65536 = 32846.
int64_t GainFactor(double db) {
  return int64_t(std::lround(65536.0 * std::pow(10.0, db / 20.0)));
}

// The product is taken in 64 bits and clipped before narrowing, so loud samples flatten instead of
// wrapping: 20000 at a gain of 131072 (2.0) gives 40000, stored as 32767. The 8-bit branch scales
// around 128: 192 is 64 above it, doubles to 128, clips to 127 and is stored as 255. The input
// must not lie in out, which is resized first.
void ScalePcm(const void* pcm, size_t bytes, int bits, int64_t gain, std::vector<uint8_t>& out) {
  const auto* in = static_cast<const uint8_t*>(pcm);
  out.resize(bytes);
  if (bits == 16) {
    for (size_t i = 0; i + 1 < bytes; i += 2) {
      int16_t v;
      // memcpy reads the sample without requiring the byte buffer to be aligned for int16_t.
      std::memcpy(&v, in + i, 2);
      v = int16_t(std::clamp<int64_t>((int64_t(v) * gain) >> 16, -32768, 32767));
      std::memcpy(&out[i], &v, 2);
    }
  } else {
    for (size_t i = 0; i < bytes; ++i)
      out[i] = uint8_t(std::clamp<int64_t>(((int64_t(in[i]) - 128) * gain) >> 16, -128, 127) + 128);
  }
}

void SoundFile::SetGain(double db) {
  gain_ = GainFactor(db);
}

// Call after the last Write(). For the encoded kinds encoder_ is null until Open() has succeeded.
void SoundFile::Finish() {
  if (kind_ == SoundKind::kWav) return wav_.Finish();
  if (kind_ == SoundKind::kRaw) return raw_.Commit();
  encoder_->Finish();
}

}  // namespace modtool
