// PNGs through libpng, written to a temporary name and renamed.
#include "host/png_file.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>

#include "host/errors.h"
#include "host/output_file.h"

namespace host {

namespace {

// Writes the rows of an image whose IHDR (and palette) `header` sets.
template <typename Header>
void WritePng(const std::string& path, int height, const uint8_t* rows, size_t row_bytes,
              const Header& header) {
  OutputFile file;
  file.Open(path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw FileError("write", path, ENOMEM);
  }
  // libpng reports a failed write by jumping here; errno tells why.
  if (setjmp(png_jmpbuf(png))) {
    int e = errno ? errno : EIO;
    png_destroy_write_struct(&png, &info);
    throw FileError("write", path, e);
  }
  errno = 0;
  png_init_io(png, file.stream());
  header(png, info);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rows + size_t(y) * row_bytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  file.Commit();
}

}  // namespace

void WritePalettePng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t* rgb, bool smallest) {
  WritePng(path, height, pixels, size_t(width), [&](png_structp png, png_infop info) {
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i)
      colours[i] = png_color{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
    png_set_PLTE(png, info, colours, 256);
    // Palette pictures compress best unfiltered; level 3 is quick and close
    // to the best size for these frames. The repeated rows of an enlarged
    // picture become zeros under the filter that takes the row above, which
    // zlib's default strategy packs best (libpng's own, for filtered rows,
    // gives a fifth more).
    png_set_filter(png, 0, smallest ? PNG_FILTER_UP : PNG_FILTER_NONE);
    png_set_compression_level(png, smallest ? 9 : 3);
    if (smallest) png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  });
}

void WriteRgbPng(const std::string& path, int width, int height, const uint8_t* rgb) {
  WritePng(path, height, rgb, size_t(width) * 3, [&](png_structp png, png_infop info) {
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  });
}

}  // namespace host
