// RIFF WAVE, PCM 16-bit stereo, little-endian.
#include "host/wav_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/errors.h"

namespace host {

namespace {

// Open writes a 44-byte header with a zero data size to hold its place, Write appends samples and
// counts frames, and Finish goes back to overwrite the header with the real sizes before
// committing. A frame is four bytes, one 16-bit sample for each of two channels. Put32 and Put16
// store the low byte first.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void Header(uint8_t* h, uint32_t rate, uint64_t frames) {
  uint32_t data = uint32_t(frames * 4);
  std::memcpy(h, "RIFF", 4);
  // The RIFF size excludes the first 8 bytes of the 44: 48000 frames make data 192000 and this
  // field 192036.
  Put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 2);  // channels
  Put32(h + 24, rate);
  Put32(h + 28, rate * 4);
  Put16(h + 32, 4);   // bytes per frame
  Put16(h + 34, 16);  // bits per sample
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data);
}

}  // namespace

void WavFile::Open(const std::string& path, uint32_t rate) {
  rate_ = rate;
  frames_ = 0;
  file_.Open(path);
  uint8_t h[44];
  Header(h, rate_, 0);
  file_.Write(h, sizeof h);
}

void WavFile::Write(const int16_t* stereo, size_t frames) {
  // The file is little-endian, as the host is.
  static_assert(std::endian::native == std::endian::little);
  file_.Write(stereo, frames * 4);
  frames_ += frames;
}

void WavFile::Finish(uint64_t total_frames) {
  if (frames_ < total_frames) {
    std::vector<int16_t> silence(size_t(4800) * 2, 0);
    while (frames_ < total_frames) {
      // With 10000 frames written and 20000 wanted, the blocks are 4800, 4800 and 400.
      size_t n = size_t(std::min<uint64_t>(4800, total_frames - frames_));
      Write(silence.data(), n);
    }
  }
  uint8_t h[44];
  Header(h, rate_, frames_);
  if (std::fseek(file_.stream(), 0, SEEK_SET) != 0) throw FileError("write", file_.path(), errno);
  file_.Write(h, sizeof h);
  file_.Commit();
}

}  // namespace host
