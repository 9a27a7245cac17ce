// PNGs through libpng; palette frames written to a temporary name and
// renamed.
#include "host/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>

#include "host/errors.h"
#include "host/output_file.h"

namespace host {

namespace {

// One PNG of 8-bit samples to `file`: PNG_COLOR_TYPE_PALETTE with its 256
// colours, or PNG_COLOR_TYPE_RGB; rows of `row_bytes` each.
void WritePng(FILE* file, const std::string& path, int width, int height, int colour_type,
              const png_color* colours, const uint8_t* rows, size_t row_bytes) {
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
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (colours) png_set_PLTE(png, info, colours, 256);
  // Palette pictures compress best unfiltered; level 3 is quick and close
  // to the best size for these frames.
  if (colours) png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, &rows[size_t(y) * row_bytes]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
}

}  // namespace

void WritePalettePng(const std::string& path, const Screen& s) {
  OutputFile file;
  file.Open(path);
  png_color colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = png_color{s.rgb[i * 3], s.rgb[i * 3 + 1], s.rgb[i * 3 + 2]};
  WritePng(file.stream(), path, s.width, s.height, PNG_COLOR_TYPE_PALETTE, colours, s.pixels.data(),
           size_t(s.width));
  file.Commit();
}

void WriteRgbPng(FILE* file, const std::string& path, int width, int height, const uint8_t* rgb) {
  WritePng(file, path, width, height, PNG_COLOR_TYPE_RGB, nullptr, rgb, size_t(width) * 3);
}

}  // namespace host
