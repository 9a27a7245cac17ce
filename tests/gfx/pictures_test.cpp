// Picture sheets for looking at: text in the ROM font, an ellipse, the star
// field after some frames of blur, the spiked cube. Written as 8-bit palette
// PNGs (each pixel shown 3x3) into the folder named by the environment
// variable HAZELOOP_GFX_PICTURES; without it the test is skipped.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/blur.h"
#include "gfx/draw.h"
#include "gfx/glyph.h"
#include "gfx/image_bank.h"
#include "gfx/object3d.h"
#include "gfx/stars.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "gfx_test.h"
#include "machine/devices/vga.h"
#include "output/png_file.h"

namespace {

constexpr int kZoom = 3;

// The buffer through the DAC's palette (6-bit components widened to 8),
// each pixel kZoom x kZoom.
void WritePng(const std::string& path, const uint8_t* pixels) {
  uint8_t rgb[768];
  const uint8_t* dac = machine::VgaPalette();
  for (int i = 0; i < 768; ++i) rgb[i] = uint8_t((dac[i] << 2) | (dac[i] >> 4));
  std::vector<uint8_t> zoomed(size_t(320 * kZoom) * size_t(200 * kZoom));
  for (int y = 0; y < 200 * kZoom; ++y)
    for (int x = 0; x < 320 * kZoom; ++x)
      zoomed[size_t(y) * size_t(320 * kZoom) + size_t(x)] = pixels[x / kZoom + 320 * (y / kZoom)];
  host::WritePalettePng(path, 320 * kZoom, 200 * kZoom, zoomed.data(), rgb);
}

class PicturesTest : public GfxTest {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("HAZELOOP_GFX_PICTURES");
    if (!dir || !*dir) GTEST_SKIP() << "set HAZELOOP_GFX_PICTURES to a folder to write the sheets";
    dir_ = dir;
    GfxTest::SetUp();
  }
  void Save(const char* name) { WritePng(dir_ + "/" + name + ".png", Mem()); }
  std::string dir_;
};

TEST_F(PicturesTest, WriteSheets) {
  // Text: the whole character set, a centred line, glyph text.
  SetRamp(0, 0, 0, 63, 63, 63, 0, 255);
  SetDacEntry(1, 63, 40, 0);
  SetDacEntry(127, 20, 63, 30);
  for (int row = 0; row < 3; ++row) {
    uint8_t line[33] = {32};
    for (int i = 0; i < 32; ++i) line[i + 1] = uint8_t(32 + 32 * row + i);
    if (row == 2) line[0] = 31;
    DrawText8(buffer_, 32, int16_t(20 + 12 * row), 255, line);
  }
  DrawText8(buffer_, -1, 70, 1, Counted("The quick brown fox jumps, 0123456789!"));
  DrawText8(buffer_, -1, 84, 200, Counted("centred in the 8x8 font"));
  GlyphText(buffer_, 5, 110, 127, Counted("28 HOUR GLYPH TEXT (4X5) - OK?"));
  GlyphText(buffer_, -1, 120, 127, Counted("0123456789 = ABCDEFGHIJKLMNOPQRSTUVWXYZ.,"));
  Save("text");

  // An ellipse drawn, and the recorded one joined by lines between pairs.
  ClearBuffer(buffer_, 0);
  Ellipse(159, 99, 147, 80, 0);
  for (int i = 0; i < EllipsePointCount / 2 - 1; i += 12) {
    const ScreenPoint a = EllipsePoints[2 * i], b = EllipsePoints[2 * i + 1];
    Line(a.x, a.y, b.x, b.y, 1, buffer_);
  }
  Ellipse(159, 99, 100, 40, 255);
  Ellipse(159, 99, 5, 5, 255);
  Save("ellipse");

  // The star field with its blur, as the opening scene runs it.
  SetRamp(0, 0, 0, 30, 30, 60, 0, 127);
  SetRamp(30, 30, 60, 63, 63, 63, 128, 255);
  ClearBuffer(buffer_, 0);
  StarsInit();
  for (int frame = 0; frame < 120; ++frame) {
    StarsFrame(31);
    Blur(buffer_);
  }
  Save("stars");

  // The spiked cube near (with a blur behind, as the credits draw it) and
  // far, plain and with resized tips.
  SetRamp(0, 0, 0, 63, 20, 63, 0, 255);
  ClearBuffer(buffer_, 0);
  ObjectTablesInit();
  for (int frame = 0; frame < 4; ++frame) {
    DrawObject(uint8_t(40 + 3 * frame), uint8_t(20 + 2 * frame), uint8_t(10 + frame), 1, 1, 1, 0, 0,
               0, 0, 0, 156, 256, 256, 0, buffer_, 255);
    Blur(buffer_);
  }
  Save("cube_near");
  ClearBuffer(buffer_, 0);
  DrawObject(30, 40, 0, 1, 1, 1, 0, 0, 0, -80, 0, 456, 256, 256, 0, buffer_, 255);
  DrawObject(30, 40, 0, 1, 1, 1, 0, 0, 0, 80, 0, 456, 256, 256, 2, buffer_, 200);
  Save("cube_far");

  // Two pictures of the bank, one over the other in another colour, blurred once.
  SetRamp(0, 0, 0, 63, 50, 20, 0, 255);
  ClearBuffer(buffer_, 0);
  DrawImage(buffer_, ImageBank, uint16_t(kImageSkeleton), -1, -1, 120);
  DrawImage(buffer_, ImageBank, uint16_t(kImageEmblem), 10, 10, 255);
  Blur(buffer_);
  Save("images");
}

}  // namespace
