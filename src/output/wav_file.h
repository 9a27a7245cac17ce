// A PCM WAV file written as its sound arrives, complete or not at all: it
// grows unnamed (file.h) and the header's sizes are filled in when it
// is finished. To a stream (a pipe, standard output) it is written in place,
// with the sizes that say "to the end of the stream" (0xFFFFFFFF), unless the
// stream can seek. The one WAV writer of the tree: the
// recorder's audio.wav, the module tool's renders, the module builder's
// samples and the tests' files for listening.
#pragma once

#include <cstdint>
#include <string>

#include "output/file.h"

namespace host {

// PCM as WAV holds it: 8-bit samples unsigned, 16-bit signed little-endian,
// the channels of a frame interleaved.
struct WavFormat {
  uint32_t rate = 48000;
  int channels = 2;  // 1 or 2
  int bits = 16;     // 8 or 16
  int frame_bytes() const { return channels * bits / 8; }
};

class WavFile {
 public:
  // Creates the file (file.h) and writes a header with no sound yet
  // (throws HostError).
  void Open(const std::string& path, const WavFormat& format);
  // Appends whole frames of PCM in the file's format (throws HostError).
  void Write(const void* pcm, size_t bytes);
  // Appends 16-bit frames (the host's sound is 16-bit stereo). The file is
  // little-endian, as the host is.
  void Write(const int16_t* samples, size_t frames);
  // Pads with silence to `total_frames` (if short), completes the header
  // and gives the file its name (throws HostError).
  void Finish(uint64_t total_frames = 0);
  void Abort() { file_.Abort(); }
  uint64_t frames() const { return bytes_ / uint64_t(format_.frame_bytes()); }
  const std::string& path() const { return file_.path(); }
  bool streaming() const { return file_.streaming(); }

 private:
  void Header(uint32_t riff_bytes, uint32_t data_bytes);
  OutputFile file_;
  WavFormat format_;
  uint64_t bytes_ = 0;
};

}  // namespace host
