// libpng readers and the PSNR of two pictures.
#include "png_read.h"

#include <png.h>

#include <cmath>
#include <cstdio>

namespace hosttest {

namespace {

// Fills f from an open file and leaves closing it to the caller. On a libpng error f may be partly
// filled, so only the result says whether it can be used.
bool ReadFrom(FILE* fp, PngFile& f) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, where setjmp then returns non-zero.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, fp);
  // No transformation, so the samples stay as stored. Pixels of fewer than 8 bits stay packed.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  f.width = int(png_get_image_width(png, info));
  f.height = int(png_get_image_height(png, info));
  f.color_type = png_get_color_type(png, info);
  f.bit_depth = png_get_bit_depth(png, info);
  png_colorp pal = nullptr;
  int n = 0;
  if (png_get_PLTE(png, info, &pal, &n) & PNG_INFO_PLTE)
    for (int i = 0; i < n; ++i)
      f.palette.insert(f.palette.end(), {pal[i].red, pal[i].green, pal[i].blue});
  png_bytepp rows = png_get_rows(png, info);
  size_t row_bytes = png_get_rowbytes(png, info);
  // The rows belong to libpng and go with the structures below, so they are copied first.
  for (int y = 0; y < f.height; ++y) f.pixels.insert(f.pixels.end(), rows[y], rows[y] + row_bytes);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

PngFile ReadPngRaw(const std::string& path) {
  PngFile f;
  FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return f;
  f.ok = ReadFrom(fp, f);
  std::fclose(fp);
  return f;
}

bool ReadPngRgb(const std::string& path, RgbImage& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out.width = int(image.width);
  out.height = int(image.height);
  // The size follows from the format, which must be set before this.
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  bool ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// Pictures of different size score 0. Identical ones score 99, as the logarithm would be infinite.
// An error of 1 in every byte gives about 48.1 dB.
double Psnr(const RgbImage& a, const RgbImage& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    double d = double(a.rgb[i]) - double(b.rgb[i]);
    sum += d * d;
  }
  double mse = sum / double(a.rgb.size());
  if (mse == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace hosttest
