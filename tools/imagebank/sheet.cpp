// The sheet of the bank's pictures, from the rasterised bitmaps. Depends on
// cairo for writing the PNG file.
#include "sheet.h"

#include <cairo.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace imagebank {

namespace {

struct SurfaceFree {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

void SavePng(const Surface& surface, const std::filesystem::path& png) {
  cairo_surface_flush(surface.get());
  if (cairo_surface_write_to_png(surface.get(), png.string().c_str()) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot write " + png.string());
  }
}

void Fill(const Surface& s, int x, int y, int w, int h, std::uint32_t rgb) {
  auto* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int j = y; j < y + h; ++j) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + j * stride);
    std::fill(row + x, row + x + w, rgb);
  }
}

}  // namespace

void WriteSheet(const std::filesystem::path& png, const std::vector<Bitmap>& pictures, int zoom) {
  // Two shelves in bank order: the wide, short pictures on top, the tall ones
  // below. Each picture sits on its own tile, light ink on black or dark ink
  // on pale paper, as it is meant to be seen.
  const std::vector<std::vector<std::size_t>> shelves = {{0, 3, 4, 5}, {1, 2, 6, 7, 8}};
  constexpr int kGap = 10;
  constexpr int kPad = 6;
  constexpr std::uint32_t kBackground = 0x3A3A3A;
  constexpr std::uint32_t kPale = 0xEEE7D6;
  constexpr std::uint32_t kDark = 0x121212;
  int width = 0;
  int height = kGap;
  for (const auto& shelf : shelves) {
    int w = kGap;
    int h = 0;
    for (std::size_t i : shelf) {
      w += static_cast<int>(pictures[i].width) + 2 * kPad + kGap;
      h = std::max(h, static_cast<int>(pictures[i].height) + 2 * kPad);
    }
    width = std::max(width, w);
    height += h + kGap;
  }
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width * zoom, height * zoom));
  Fill(s, 0, 0, width * zoom, height * zoom, kBackground);
  int top = kGap;
  for (const auto& shelf : shelves) {
    int left = kGap;
    int shelf_height = 0;
    for (std::size_t i : shelf) {
      const Bitmap& b = pictures[i];
      const int tile_w = static_cast<int>(b.width) + 2 * kPad;
      const int tile_h = static_cast<int>(b.height) + 2 * kPad;
      const std::uint32_t paper = b.light_ink ? kDark : kPale;
      const std::uint32_t ink = b.light_ink ? kPale : kDark;
      Fill(s, left * zoom, top * zoom, tile_w * zoom, tile_h * zoom, paper);
      for (unsigned y = 0; y < b.height; ++y) {
        for (unsigned x = 0; x < b.width; ++x) {
          if (b.At(x, y)) {
            Fill(s, (left + kPad + static_cast<int>(x)) * zoom,
                 (top + kPad + static_cast<int>(y)) * zoom, zoom, zoom, ink);
          }
        }
      }
      left += tile_w + kGap;
      shelf_height = std::max(shelf_height, tile_h);
    }
    top += shelf_height + kGap;
  }
  SavePng(s, png);
}

}  // namespace imagebank
