// Reading PNG files back in the host's tests (libpng).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hosttest {

struct PngFile {
  bool ok = false;
  int width = 0, height = 0;
  int color_type = -1, bit_depth = 0;
  std::vector<uint8_t> palette;  // 3 bytes per entry (palette files)
  std::vector<uint8_t> pixels;   // indices, one byte per pixel (palette files)
};

// The file as stored: colour type, depth, palette and indices.
PngFile ReadPngRaw(const std::string& path);

// Any PNG as 8-bit RGB, 3 bytes per pixel.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const {
    return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
  }
};
bool ReadPngRgb(const std::string& path, RgbImage& out);

// Peak signal-to-noise ratio of two RGB pictures of one size, in dB.
double Psnr(const RgbImage& a, const RgbImage& b);

}  // namespace hosttest
