// hazeloop_contact_sheet [OUT.png]: plays the whole show headless on the
// virtual PC (default set-up) and writes one frame of every part of it as a
// labelled contact sheet, each frame at 4:3 (rows 1.2 times as tall as the
// pixels are wide). The frames are taken at fixed song positions, so the
// sheet shows the same moments on every run.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "demo/demo_main.h"
#include "machine/machine.h"
#include "machine/rom_font.h"
#include "machine/sink.h"
#include "player/song.h"

namespace {

struct Moment {
  const char* label;
  uint8_t order, row;
};

// One moment in each part of the show, in playing order.
const Moment kMoments[] = {
    {"title", 1, 12},      {"title card", 1, 26}, {"rip", 4, 20},    {"rip noise", 4, 56},
    {"believe", 16, 30},   {"stars", 17, 40},     {"flash", 18, 6},  {"emblem", 18, 50},
    {"discharge", 21, 30}, {"rebirth", 24, 20},   {"alien", 28, 30}, {"credits", 32, 30},
    {"party", 37, 30},
};
constexpr int kCount = int(std::size(kMoments));
constexpr int kColumns = 4;
constexpr int kTileW = 320, kTileH = 240, kLabelH = 14, kGap = 4;
constexpr int kCellW = kTileW + kGap, kCellH = kTileH + kLabelH + kGap;

struct Sheet : machine::Sink {
  int next = 0;
  int width = kColumns * kCellW + kGap;
  int height = (kCount + kColumns - 1) / kColumns * kCellH + kGap;
  std::vector<uint8_t> rgb = std::vector<uint8_t>(size_t(width) * size_t(height) * 3, 24);

  void Put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }

  void OnFrame(const machine::Frame& f) override {
    if (next >= kCount || f.mode != 0x13) return;
    const Moment& m = kMoments[next];
    const uint8_t order = SongOrder(), row = SongRow();
    if (order < m.order || (order == m.order && row < m.row)) return;
    const int x0 = kGap + next % kColumns * kCellW, y0 = kGap + next / kColumns * kCellH;
    for (int y = 0; y < kTileH; ++y) {
      const int sy = y * 200 / kTileH;
      for (int x = 0; x < kTileW; ++x) {
        const uint8_t* c = f.palette + 3 * f.pixels[sy * 320 + x];
        Put(x0 + x, y0 + y, uint8_t(c[0] * 255 / 63), uint8_t(c[1] * 255 / 63),
            uint8_t(c[2] * 255 / 63));
      }
    }
    char text[64];
    std::snprintf(text, sizeof text, "%d %s  (%d:%02d)", next + 1, m.label, order, row);
    for (int i = 0; text[i]; ++i)
      for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx)
          if (RomFont8x8[uint8_t(text[i]) * 8 + gy] & (0x80 >> gx))
            Put(x0 + 8 * i + gx, y0 + kTileH + 3 + gy, 230, 230, 230);
    ++next;
  }
};

bool WritePng(const char* path, const Sheet& s) {
  FILE* out = std::fopen(path, "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < s.height; ++y) png_write_row(png, &s.rgb[size_t(y) * size_t(s.width) * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "docs/contact-sheet.png";
  Sheet sheet;
  machine::SetSink(&sheet);
  const int code = machine::MachineRun(machine::MachineConfig{}, DemoMain);
  machine::SetSink(nullptr);
  if (code != 0 || sheet.next != kCount) {
    std::fprintf(stderr, "hazeloop_contact_sheet: the show ended with %d after %d of %d frames\n",
                 code, sheet.next, kCount);
    return 1;
  }
  if (!WritePng(path, sheet)) {
    std::fprintf(stderr, "hazeloop_contact_sheet: cannot write %s\n", path);
    return 1;
  }
  std::printf("%s: %d frames\n", path, kCount);
  return 0;
}
