// PNG written chunk by chunk: the signature, IHDR, PLTE for a
// palette, one IDAT of zlib data, IEND, each chunk with its CRC-32.
#include "output/png_file.h"

#include <libdeflate.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "output/errors.h"
#include "output/file.h"

namespace host {

namespace {

constexpr int kColourRgb = 2;
constexpr int kColourPalette = 3;

void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

void Chunk(OutputFile& file, const char* type, const uint8_t* data, size_t size) {
  uint8_t head[8];
  PutBe32(head, uint32_t(size));
  std::memcpy(head + 4, type, 4);
  uint32_t crc = libdeflate_crc32(0, head + 4, 4);
  // (libdeflate_crc32 of no buffer starts a CRC afresh.)
  if (size > 0) crc = libdeflate_crc32(crc, data, size);
  uint8_t tail[4];
  PutBe32(tail, crc);
  file.Write(head, sizeof head);
  file.Write(data, size);
  file.Write(tail, sizeof tail);
}

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Each thread's compressor and buffers, kept between pictures.
struct Deflate {
  std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor;
  std::vector<uint8_t> raw, packed;
};

// Every row unfiltered (filter byte 0): palette pictures compress best so,
// and level 1 of libdeflate is quick and as small as zlib's level 3 on the
// show's frames. `smallest`: the repeated rows of an enlarged picture become
// zeros under the filter that takes the row above (filter byte 2), packed at
// libdeflate's highest level.
void WritePng(const std::string& path, int width, int height, int colour_type,
              const uint8_t* pixels, const uint8_t* palette, bool smallest = false) {
  thread_local Deflate quick, best;
  Deflate& d = smallest ? best : quick;
  if (!d.compressor) d.compressor.reset(libdeflate_alloc_compressor(smallest ? 12 : 1));
  if (!d.compressor) throw FileError("write", path, ENOMEM);
  const size_t row_bytes = size_t(width) * (colour_type == kColourRgb ? 3 : 1);
  d.raw.resize((row_bytes + 1) * size_t(height));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = d.raw.data() + (row_bytes + 1) * size_t(y);
    const uint8_t* in = pixels + row_bytes * size_t(y);
    row[0] = smallest ? 2 : 0;
    if (!smallest || y == 0) {
      std::memcpy(row + 1, in, row_bytes);
    } else {
      for (size_t x = 0; x < row_bytes; ++x) row[1 + x] = uint8_t(in[x] - in[x - row_bytes]);
    }
  }
  d.packed.resize(libdeflate_zlib_compress_bound(d.compressor.get(), d.raw.size()));
  const size_t packed = libdeflate_zlib_compress(d.compressor.get(), d.raw.data(), d.raw.size(),
                                                 d.packed.data(), d.packed.size());
  if (packed == 0) throw FileError("write", path, ENOMEM);

  OutputFile file;
  file.Open(path);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  file.Write(kSignature, sizeof kSignature);
  uint8_t ihdr[13];
  PutBe32(ihdr, uint32_t(width));
  PutBe32(ihdr + 4, uint32_t(height));
  ihdr[8] = 8;  // bits per sample
  ihdr[9] = uint8_t(colour_type);
  ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, no interlace
  Chunk(file, "IHDR", ihdr, sizeof ihdr);
  if (palette) Chunk(file, "PLTE", palette, 768);
  Chunk(file, "IDAT", d.packed.data(), packed);
  Chunk(file, "IEND", nullptr, 0);
  file.Commit();
}

}  // namespace

void WritePalettePng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t* rgb, bool smallest) {
  WritePng(path, width, height, kColourPalette, pixels, rgb, smallest);
}

void WriteRgbPng(const std::string& path, int width, int height, const uint8_t* rgb) {
  WritePng(path, width, height, kColourRgb, rgb, nullptr);
}

}  // namespace host
