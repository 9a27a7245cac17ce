// PNGs through libpng, written through the host's output file.
#include "host/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <exception>

#include "host/errors.h"
#include "host/output_file.h"

namespace host {

namespace {

// libpng's writes go to the output file; a failure is kept and reported
// once libpng has jumped out.
struct Sink {
  OutputFile* file;
  std::exception_ptr failure;
};

void WriteBytes(png_structp png, png_bytep data, size_t size) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  try {
    sink->file->Write(data, size);
  } catch (...) {
    sink->failure = std::current_exception();
  }
  if (sink->failure) png_error(png, "write failed");
}

void FlushNothing(png_structp) {}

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
  Sink sink{&file, nullptr};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (sink.failure) std::rethrow_exception(sink.failure);
    throw FileError("write", path, ENOMEM);
  }
  png_set_write_fn(png, &sink, WriteBytes, FlushNothing);
  header(png, info);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rows + size_t(y) * row_bytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  file.Commit();
}

}  // namespace

void WritePalettePng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t* rgb) {
  WritePng(path, height, pixels, size_t(width), [&](png_structp png, png_infop info) {
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i)
      colours[i] = png_color{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
    png_set_PLTE(png, info, colours, 256);
    // Palette pictures compress best unfiltered; level 3 is quick and close
    // to the best size for these frames.
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 3);
  });
}

void WriteRgbPng(const std::string& path, int width, int height, const uint8_t* rgb) {
  WritePng(path, height, rgb, size_t(width) * 3, [&](png_structp png, png_infop info) {
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  });
}

}  // namespace host
