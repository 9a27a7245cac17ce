// Preview rendering. The frame model is the show's: 64000 palette indices and
// 256 six-bit DAC entries; the drawing helpers here (ramp, image walk, blur,
// lines, circles) follow the show's procedures closely enough to judge how a
// picture reads on screen. Depends on cairo for writing PNG files.
#include "preview.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "gfx/image_bank.h"

namespace imagebank {

namespace {

// Builds 320 x 200 frames of palette indices from the packed bank and writes pictures as PNG files
// through cairo. Each scene function starts a fresh Frame, sets its palette, then draws and blurs
// in a fixed order, so earlier strokes fade under later ones. WriteScenes turns the indices into
// colours through each frame's own palette and tiles the frames in a grid. WriteSheet takes the
// unpacked bitmaps instead and uses no Frame. Scenes with random strokes own an Rng with the same
// start value, so one scene cannot disturb another.
constexpr int kW = 320;
constexpr int kH = 200;

struct Frame {
  std::array<std::uint8_t, kW * kH> px{};
  std::array<std::array<std::uint8_t, 3>, 256> dac{};
};

// A fixed linear congruential generator: previews come out the same on every run.
struct Rng {
  std::uint32_t seed = 0x1994u;
  int operator()(int n) {
    // The product wraps modulo 2^32, which is part of the sequence. The high half of seed * n then
    // scales it to 0..n-1: for n = 20 a seed of 0x80000000 gives 10.
    seed = seed * 134775813u + 1u;
    return static_cast<int>((static_cast<std::uint64_t>(seed) * static_cast<unsigned>(n)) >> 32);
  }
};

void SetRamp(Frame& f, int r1, int g1, int b1, int r2, int g2, int b2, int first, int last) {
  // An empty range would make the divisor n zero or negative.
  if (last < first) return;
  const int n = last - first + 1;
  const int c1[3] = {r1, g1, b1};
  const int c2[3] = {r2, g2, b2};
  int acc[3];
  int step[3];
  for (int c = 0; c < 3; ++c) {
    // Steps are in 1/256 units, and the added 1 lets a rising ramp reach its end: 0 to 63 over 256
    // entries has step 64, and entry 255 gets 255 * 64 / 256 = 63. The same ramp falling from 63
    // has step -62 and stops at 1.
    step[c] = ((c2[c] - c1[c] + 1) * 256) / n;
    acc[c] = c1[c] * 256;
  }
  for (int i = first; i <= last; ++i) {
    for (int c = 0; c < 3; ++c) {
      f.dac[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] =
          static_cast<std::uint8_t>((acc[c] / 256) & 0x3F);
      acc[c] += step[c];
    }
  }
}

void SetDacEntry(Frame& f, int i, int r, int g, int b) {
  f.dac[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                        static_cast<std::uint8_t>(b)};
}

void Clear(Frame& f, std::uint8_t colour) {
  f.px.fill(colour);
}

void Put(Frame& f, int x, int y, int colour) {
  // Points outside the frame are dropped here, so the drawing helpers need no clipping of their
  // own.
  if (x >= 0 && x < kW && y >= 0 && y < kH) {
    f.px[static_cast<std::size_t>(x + kW * y)] = static_cast<std::uint8_t>(colour);
  }
}

// The image walk: x or y below 0 centres; rows outside the frame are dropped.
void DrawImage(Frame& f, const std::vector<std::uint8_t>& bank, unsigned offset, int x, int y,
               int colour) {
  // A record opens with width and height as 16-bit values, low byte first; the pixel bits follow
  // at offset + 4.
  const int w = bank[offset] | (bank[offset + 1] << 8);
  const int h = bank[offset + 2] | (bank[offset + 3] << 8);
  if (x < 0) x = 160 - w / 2;
  if (y < 0) y = 100 - h / 2;
  const std::uint8_t* bits = bank.data() + offset + 4;
  // Rows are not padded to whole bytes, so p counts straight through the picture: with w = 10,
  // pixel 13 is bit 5 of byte 1 and lands in column 3 of row 1.
  for (int p = 0; p < w * h; ++p) {
    if ((bits[p / 8] >> (p % 8)) & 1) Put(f, x + p % w, y + p / w, colour);
  }
}

// The show's in-place backward four-neighbour blur.
void Blur(Frame& f) {
  auto& b = f.px;
  // The outer rows are read as neighbours but never averaged, so they are blanked first; black
  // then creeps in from the top and bottom.
  std::fill(b.begin(), b.begin() + kW, 0);
  std::fill(b.end() - kW, b.end(), 0);
  // Pairs run from the end of row 198 back to the start of row 1, which keeps the furthest read,
  // 63678 + 321 = 63999, inside the frame. Columns are not checked, so the ends of neighbouring
  // rows mix.
  for (int p = 63678; p >= 320; p -= 2) {
    const auto at = [&b](int i) { return static_cast<unsigned>(b[static_cast<std::size_t>(i)]); };
    // All neighbours are read before the pair is written, so its two pixels see each other's old
    // values. The row below and the pair to the right are already blurred, so another direction or
    // step width would change the picture.
    const unsigned up0 = at(p - 320), up1 = at(p - 319);
    const unsigned dn0 = at(p + 320), dn1 = at(p + 321);
    const unsigned lf0 = at(p - 1), lf1 = at(p);
    const unsigned rt0 = at(p + 1), rt1 = at(p + 2);
    // Four bytes sum to at most 1020, so the quarter fits a byte. Dropping the fraction lets faint
    // traces die out: 1 + 1 + 1 + 0 gives 0.
    b[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>((up0 + dn0 + lf0 + rt0) >> 2);
    b[static_cast<std::size_t>(p + 1)] = static_cast<std::uint8_t>((up1 + dn1 + lf1 + rt1) >> 2);
  }
}

void Line(Frame& f, int x0, int y0, int x1, int y1, int colour) {
  // Bresenham's walk for all directions: dy is kept negative so that err can balance both axes,
  // and one pass may step x, y or both. Both ends are drawn; equal ends give one point.
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    Put(f, x0, y0, colour);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void Circle(Frame& f, int cx, int cy, int r, int colour) {
  // With 8r + 8 samples on a circumference of about 6.3r, points lie less than 0.8 pixels apart
  // and leave no gaps.
  for (int i = 0; i < 8 * r + 8; ++i) {
    const double a = 2.0 * M_PI * i / (8 * r + 8);
    Put(f, cx + static_cast<int>(std::lround(r * std::cos(a))),
        cy + static_cast<int>(std::lround(r * std::sin(a))), colour);
  }
}

Frame RipFrame(const std::vector<std::uint8_t>& bank) {
  Frame f;
  SetRamp(f, 0, 0, 0, 63, 63, 63, 0, 255);
  Clear(f, 0);
  DrawImage(f, bank, kImageSkeleton, 200, -1, 63);
  Blur(f);
  return f;
}

Frame RebirthFrame(const std::vector<std::uint8_t>& bank) {
  Frame f;
  Rng rnd;
  SetRamp(f, 10, 5, 0, 40, 20, 0, 0, 63);
  SetRamp(f, 40, 20, 10, 63, 35, 10, 64, 127);
  SetRamp(f, 63, 35, 10, 63, 63, 30, 128, 191);
  for (int row = 0; row < 12; ++row) {
    for (int k = 0; k < 76; ++k) Line(f, 4 * k + rnd(20), 0, 4 * k + rnd(20), 199, 63);
    if (row % 2 == 1 || row == 11) DrawImage(f, bank, kImageFoetus, 3, -1, 128);
    if (row > 0) Blur(f);
    // Blur blanks rows 0 and 199 but writes rows 1 and 198, so all four are cleared here, also
    // after the first pass, which has no blur.
    for (int y : {0, 1, 198, 199}) std::fill_n(f.px.begin() + kW * y, kW, 0);
  }
  return f;
}

Frame EmblemFrame(const std::vector<std::uint8_t>& bank, unsigned image, int last_colour) {
  Frame f;
  Rng rnd;
  // The three bands join without a visible jump: entries 63 and 64 are both (31, 0, 63), and 127
  // to 128 goes from (62, 31, 0) to (63, 31, 0). Entries above 191 stay black, so last_colour
  // should not exceed 190.
  for (int i = 0; i < 64; ++i) {
    SetDacEntry(f, i, i / 2, 0, i);
    SetDacEntry(f, 64 + i, i / 2 + 31, i / 2, 63 - i);
    SetDacEntry(f, 128 + i, 63, i / 2 + 31, 0);
  }
  Clear(f, 63);
  // Each pass lays a copy with a higher index over the blurred earlier ones, which spread into a
  // halo. A last_colour of 145 makes 82 passes.
  for (int a = 64; a <= last_colour; ++a) {
    DrawImage(f, bank, image, -1, -1, (a + rnd(2)) & 0xFF);
    Blur(f);
  }
  return f;
}

Frame DischargeFrame(const std::vector<std::uint8_t>& bank) {
  Frame f;
  Rng rnd;
  SetRamp(f, 0, 0, 0, 30, 30, 60, 32, 63);
  SetRamp(f, 30, 30, 60, 10, 0, 10, 63, 127);
  int a = 5;
  int i = 70;
  // First a grows from 5 to its limit of 73 in 23 passes of strokes alone; then 14 passes add the
  // image while i climbs from 70 to 98 and ends the loop.
  while (i < 98) {
    const int c = a / 2 + 10;
    // A frame keeps one palette, so just the last setting shows: a = 73 gives c = 46 and a peak of
    // (46, 46, 18) at the join of the two ramps.
    SetRamp(f, 0, 0, 0, c, c, a / 4, 0, 15);
    SetRamp(f, c, c, a / 4, 0, 0, 0, 16, 31);
    const double rx = 2 * a + 7, ry = a + 7;
    // Each stroke joins two opposite points of an ellipse around (159, 99), with every coordinate
    // shifted by -10 to 4. At a = 73 the radii are 153 and 80, and 37 strokes are drawn.
    for (int j = 0; j <= a / 2; ++j) {
      const double t = M_PI * rnd(180) / 180.0;
      const int px = 159 + static_cast<int>(rx * std::cos(t)),
                py = 99 - static_cast<int>(ry * std::sin(t));
      const int qx = 159 - static_cast<int>(rx * std::cos(t)),
                qy = 99 + static_cast<int>(ry * std::sin(t));
      Line(f, px - 10 + rnd(15), py - 10 + rnd(15), qx - 10 + rnd(15), qy - 10 + rnd(15), 55);
    }
    if (a >= 73) {
      DrawImage(f, bank, kImageTitle, 40, -1, i);
      i = std::min(i + 2, 127);
    }
    a = std::min(a + 3, 73);
    Blur(f);
    Blur(f);
  }
  return f;
}

Frame AlienFrame(const std::vector<std::uint8_t>& bank) {
  Frame f;
  Rng rnd;
  SetRamp(f, 0, 20, 20, 10, 40, 30, 0, 63);
  SetRamp(f, 10, 40, 30, 31, 63, 0, 63, 127);
  SetRamp(f, 31, 63, 0, 63, 63, 63, 128, 254);
  SetDacEntry(f, 255, 20, 20, 41);
  struct Ring {
    int x, y, r, dr, dx, dy, colour;
  };
  std::vector<Ring> rings;
  for (int k = 0; k < 70; ++k) {
    Ring o{};
    o.x = 20 + rnd(279);
    o.y = 20 + rnd(159);
    o.r = rnd(20);
    o.dr = 1 + rnd(2);
    // This gives 2, 1, 0 or -1; 0 is then replaced by 1 so that no ring stands still on an axis.
    o.dx = 2 - rnd(4);
    if (o.dx == 0) o.dx = 1;
    o.dy = 2 - rnd(4);
    if (o.dy == 0) o.dy = 1;
    o.colour = rnd(128);
    rings.push_back(o);
  }
  for (int frame = 0; frame < 40; ++frame) {
    for (Ring& o : rings) {
      // Radius and centre are clamped before their direction turns. With r at most 20, x in
      // 21..298 and y in 21..179, a ring spans at most 1..318 by 1..199 and stays in the frame.
      o.r += o.dr;
      if (o.r < 2) o.r = 2, o.dr = -o.dr;
      if (o.r > 20) o.r = 20, o.dr = -o.dr;
      o.x += o.dx;
      if (o.x > 298) o.x = 298, o.dx = -o.dx;
      if (o.x < 21) o.x = 21, o.dx = -o.dx;
      o.y += o.dy;
      if (o.y > 179) o.y = 179, o.dy = -o.dy;
      if (o.y < 21) o.y = 21, o.dy = -o.dy;
      if (o.colour != 0) Circle(f, o.x, o.y, o.r, o.colour);
      Line(f, o.x, o.y, o.x + 20 - rnd(40), o.y + 20 - rnd(40), o.colour);
    }
    Blur(f);
    // Drawn after the blur, the centred image stays sharp in the result. The side copies alternate
    // on odd passes: the last pass, 39, draws the right one, while the left one dates from pass 37
    // and has been blurred twice.
    DrawImage(f, bank, kImageAlien, -1, 10, 140);
    if (frame % 2 == 1) DrawImage(f, bank, kImageAlien, frame % 4 == 1 ? 10 : 225, 10, 128);
  }
  return f;
}

Frame PartyFrame(const std::vector<std::uint8_t>& bank) {
  Frame f;
  SetRamp(f, 63, 58, 38, 0, 0, 28, 0, 127);
  SetRamp(f, 0, 0, 28, 63, 58, 38, 128, 255);
  Clear(f, 0);
  for (int frame = 0; frame < 40; ++frame) {
    // The palette is pale at 0 and dark blue at 127, so the image reads as dark ink and the blur's
    // lower values around it as paler shades.
    DrawImage(f, bank, kImageFace, 55, 7, 127);
    Blur(f);
  }
  return f;
}

// A picture that no scene draws, shown the plain way: grey on black, centred,
// drawn and blurred once on a cleared frame.
Frame PlainFrame(const std::vector<std::uint8_t>& bank, unsigned image) {
  Frame f;
  SetRamp(f, 0, 0, 0, 63, 63, 63, 0, 255);
  Clear(f, 0);
  DrawImage(f, bank, image, -1, -1, 200);
  Blur(f);
  // This second copy, drawn after the blur, puts sharp edges over the soft glow of the first.
  DrawImage(f, bank, image, -1, -1, 160);
  return f;
}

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

// Writes pixel memory directly and without clipping, so the rectangle must lie inside the surface.
// rgb has the RGB24 layout, with red in bits 16 to 23.
void Fill(const Surface& s, int x, int y, int w, int h, std::uint32_t rgb) {
  auto* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int j = y; j < y + h; ++j) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + j * stride);
    std::fill(row + x, row + x + w, rgb);
  }
}

}  // namespace

// Measures the shelves first, because the surface needs its size at creation, then places the
// tiles by the same sums. The shelf lists index up to 8, so pictures must hold at least nine.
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
      // Sizes are summed before zoom: a picture 100 wide adds 100 + 12 + 10 = 122.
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

void WriteScenes(const std::filesystem::path& png, const std::vector<std::uint8_t>& bank,
                 int zoom) {
  const std::vector<Frame> frames = {RipFrame(bank),
                                     RebirthFrame(bank),
                                     EmblemFrame(bank, kImageEmblem, 145),
                                     DischargeFrame(bank),
                                     AlienFrame(bank),
                                     PartyFrame(bank),
                                     PlainFrame(bank, kImageLogo),
                                     PlainFrame(bank, kImageHooded),
                                     EmblemFrame(bank, kImageEmblemSpare, 100)};
  constexpr int kGap = 4;
  const int cols = 3;
  const int rows = 3;
  // At zoom 1 the grid is 3 * 320 + 4 * 4 = 976 wide and 616 high.
  const int width = (cols * kW + (cols + 1) * kGap) * zoom;
  const int height = (rows * kH + (rows + 1) * kGap) * zoom;
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  Fill(s, 0, 0, width, height, 0x202020);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const Frame& f = frames[k];
    const int left = (kGap + static_cast<int>(k % cols) * (kW + kGap)) * zoom;
    const int top = (kGap + static_cast<int>(k / cols) * (kH + kGap)) * zoom;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const auto& e = f.dac[f.px[static_cast<std::size_t>(x + kW * y)]];
        const auto eight = [](std::uint8_t v) {
          // Repeating the top two bits below the six stretches the range fully: 63 becomes 252 | 3
          // = 255, and 0 stays 0.
          return static_cast<std::uint32_t>((v << 2) | (v >> 4));
        };
        Fill(s, left + x * zoom, top + y * zoom, zoom, zoom,
             (eight(e[0]) << 16) | (eight(e[1]) << 8) | eight(e[2]));
      }
    }
  }
  SavePng(s, png);
}

}  // namespace imagebank
