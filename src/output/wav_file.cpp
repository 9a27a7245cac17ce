// RIFF WAVE with one PCM format chunk and one data chunk; its sizes patched
// at the end where the file can seek, else the streaming convention.
#include "output/wav_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "output/errors.h"
#include "output/exit_codes.h"

namespace host {

namespace {

// The size fields of a WAV that is streamed: as large as they go.
constexpr uint32_t kStreamSize = 0xFFFFFFFF;

void PutLe(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

void WavFile::Header(uint32_t riff_bytes, uint32_t data_bytes) {
  uint8_t h[44];
  const auto block = uint32_t(format_.frame_bytes());
  std::memcpy(h, "RIFF", 4);
  PutLe(h + 4, riff_bytes, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe(h + 16, 16, 4);
  PutLe(h + 20, 1, 2);  // PCM
  PutLe(h + 22, uint32_t(format_.channels), 2);
  PutLe(h + 24, format_.rate, 4);
  PutLe(h + 28, format_.rate * block, 4);
  PutLe(h + 32, block, 2);
  PutLe(h + 34, uint32_t(format_.bits), 2);
  std::memcpy(h + 36, "data", 4);
  PutLe(h + 40, data_bytes, 4);
  file_.Write(h, sizeof h);
}

void WavFile::Open(const std::string& path, const WavFormat& format) {
  format_ = format;
  bytes_ = 0;
  file_.Open(path);
  // A stream cannot be rewritten: its sizes say "unknown, to the end".
  if (file_.seekable())
    Header(36, 0);
  else
    Header(kStreamSize, kStreamSize);
}

void WavFile::Write(const void* pcm, size_t bytes) {
  file_.Write(pcm, bytes);
  bytes_ += bytes;
}

void WavFile::Write(const int16_t* samples, size_t frames) {
  static_assert(std::endian::native == std::endian::little);
  Write(static_cast<const void*>(samples), frames * size_t(format_.frame_bytes()));
}

void WavFile::Finish(uint64_t total_frames) {
  const uint64_t total_bytes = total_frames * uint64_t(format_.frame_bytes());
  if (bytes_ < total_bytes) {
    // Silence: 0 in 16-bit samples, 80h in 8-bit ones.
    std::vector<uint8_t> silence(size_t(format_.frame_bytes()) * 4800,
                                 format_.bits == 8 ? 0x80 : 0x00);
    while (bytes_ < total_bytes)
      Write(silence.data(), size_t(std::min<uint64_t>(silence.size(), total_bytes - bytes_)));
  }
  if (bytes_ & 1) {
    const uint8_t pad = 0;
    file_.Write(&pad, 1);
  }
  if (file_.seekable()) {
    if (bytes_ > 0xFFFFFFFFull - 44)
      throw HostError(kExitWriteFailed, file_.path() + ": more sound than a WAV file can hold");
    const auto data_bytes = uint32_t(bytes_);
    file_.Seek(0);
    // A chunk of odd size is followed by a pad byte, which the RIFF size counts.
    Header(36 + data_bytes + (data_bytes & 1), data_bytes);
  }
  file_.Commit();
}

}  // namespace host
