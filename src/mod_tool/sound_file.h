// Where render's sound goes, its kind chosen by the output's name: .wav
// (PCM WAV), .raw or .pcm (bare PCM, or --raw for any name), and .flac,
// .ogg (Vorbis), .opus and .mp3 encoded by libavcodec in the tool's encoder
// module (hazeloop-mod-encode.so, loaded only for those, so that the tool's
// other runs load no libav). "-" is standard output: WAV, or bare PCM with
// --raw. Every file appears under its name only when complete (output/file.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/wav_file.h"

namespace modtool {

enum class SoundKind { kWav, kRaw, kFlac, kVorbis, kOpus, kMp3 };

// The kind the name asks for (raw: --raw), or throws HostError (kExitUsage)
// in one line for a name of no kind the tool writes.
SoundKind SoundKindOf(const std::string& path, bool raw);
// The kind as a person reads it ("FLAC", "Ogg Vorbis").
const char* SoundKindName(SoundKind kind);

// What an encoder in the module is asked (interleaved 16-bit PCM in).
struct EncoderSettings {
  std::string path;
  SoundKind kind = SoundKind::kFlac;
  uint32_t rate = 44100;
  int channels = 2;
};

// An encoded file of the module: takes interleaved 16-bit frames, throws
// HostError (kExitEncoder, or the file's own error).
class Encoder {
 public:
  virtual ~Encoder() = default;
  virtual void Write(const int16_t* samples, size_t frames) = 0;
  virtual void Finish() = 0;
};

// A volume in dB as a 16.16 factor, and PCM (8-bit unsigned or 16-bit
// signed) scaled by one into `out`, clipped: --gain and play's volume keys.
int64_t GainFactor(double db);
void ScalePcm(const void* pcm, size_t bytes, int bits, int64_t gain, std::vector<uint8_t>& out);

class SoundFile {
 public:
  SoundFile();
  ~SoundFile();
  // Creates the file (throws HostError).
  void Open(const std::string& path, SoundKind kind, const host::WavFormat& format);
  // Whole frames of PCM in the format opened with (8-bit unsigned or
  // 16-bit signed).
  void Write(const void* pcm, size_t bytes);
  void Write(const int16_t* samples, size_t frames);
  // The first `frames` written are left out (where a run begins with
  // --start or --seek).
  void SkipFrames(uint64_t frames) { skip_bytes_ = frames * uint64_t(format_.frame_bytes()); }
  // Scales what is written by `db` decibels (--gain), clipped.
  void SetGain(double db);
  // Completes the file: its name appears.
  void Finish();

 private:
  SoundKind kind_ = SoundKind::kWav;
  host::WavFormat format_;
  uint64_t skip_bytes_ = 0;
  int64_t gain_ = 65536;  // 16.16
  std::vector<uint8_t> scaled_;
  host::WavFile wav_;
  host::OutputFile raw_;
  std::unique_ptr<Encoder> encoder_;
};

}  // namespace modtool

// The encoder module's entry point (encoder/encoder.cpp).
extern "C" modtool::Encoder* HazeloopModOpenEncoder(const modtool::EncoderSettings* settings);
